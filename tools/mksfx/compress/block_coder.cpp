// The block coder.
//
// A block's header sends three code-length tables; each one's cheapest form
// is chosen from its lengths:
//   - a table with one used symbol (or none) is sent as a single-symbol
//     table: count 0 and the symbol, and each use of it then costs no bits;
//   - a short table (length-of-lengths and position codes) sends lengths up
//     to the last non-zero one, 3 bits each for 0 to 6 and an escape with a
//     run of one bits for 7 and more; the length-of-lengths table also has,
//     after its third length, a 2-bit count of zero lengths that follow;
//   - the literal/length lengths go as items of the length-of-lengths code,
//     up to the last non-zero length, zero runs of 3 to 18 and 20 to 531
//     folded into one item with a 4- or 9-bit count;
//   - the length-of-lengths code itself is tried at every length limit that
//     can hold it, since its long lengths cost escape bits in the table.
#include "compress/block_coder.h"

#include <algorithm>
#include <cstdint>

#include "compress/code_lengths.h"

namespace mksfx {

namespace {

// Lengths of a code over n symbols: single-symbol when at most one is used.
void make_code(const uint32_t* freq, unsigned n, unsigned max_bits, Code* code) {
    unsigned used = 0, last = 0;
    for (unsigned s = 0; s < n; ++s)
        if (freq[s]) ++used, last = s;
    code->single = used <= 1;
    code->symbol = static_cast<uint16_t>(used == 1 ? last : 0);
    if (code->single)
        std::fill(code->lengths, code->lengths + n, 0);
    else
        limited_code_lengths(freq, n, max_bits, code->lengths);
    canonical_codes(code->lengths, n, code->codes);
}

unsigned length_field_bits(unsigned len) { return len <= 6 ? 3 : 4 + (len - 7); }

void put_length_field(BitWriter* w, unsigned len) {
    if (len <= 6) {
        w->put(len, 3);
        return;
    }
    w->put(7, 3);
    w->put_ones(len - 7);
    w->put(0, 1);
}

// The number of lengths a short table sends, and the zero-run count after
// the third (only for the length-of-lengths table).
unsigned short_count(const uint8_t* lengths, unsigned n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

unsigned zero_run(const uint8_t* lengths, unsigned count) {
    unsigned z = 0;
    while (z < 3 && 3 + z < count && lengths[3 + z] == 0) ++z;
    return z;
}

size_t short_table(const Code& code, unsigned n, unsigned count_bits, bool with_zero_run, BitWriter* w) {
    if (code.single) {
        if (w) w->put(0, count_bits), w->put(code.symbol, count_bits);
        return 2 * count_bits;
    }
    unsigned count = short_count(code.lengths, n);
    size_t bits = count_bits;
    if (w) w->put(count, count_bits);
    for (unsigned i = 0; i < count;) {
        bits += length_field_bits(code.lengths[i]);
        if (w) put_length_field(w, code.lengths[i]);
        ++i;
        if (with_zero_run && i == 3) {
            unsigned z = zero_run(code.lengths, count);
            bits += 2;
            if (w) w->put(z, 2);
            i += z;
        }
    }
    return bits;
}

void litlen_items(const uint8_t* lengths, std::vector<Item>* items) {
    items->clear();
    unsigned n = short_count(lengths, LITLEN_SYMBOLS);
    for (unsigned i = 0; i < n;) {
        if (lengths[i] != 0) {
            items->push_back({static_cast<uint8_t>(lengths[i] + 2), 0, 0});
            ++i;
            continue;
        }
        unsigned run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                unsigned k = std::min(run, 531u);
                items->push_back({2, 9, static_cast<uint16_t>(k - 20)});
                run -= k;
            } else if (run >= 3) {
                unsigned k = std::min(run, 18u);
                items->push_back({1, 4, static_cast<uint16_t>(k - 3)});
                run -= k;
            } else {
                items->push_back({0, 0, 0});
                --run;
            }
        }
    }
}

}  // namespace

void plan_block(const Symbol* symbols, size_t count, int method, BlockPlan* plan) {
    BlockCounts counts = {};
    count_symbols(symbols, count, counts.litlen, counts.position);
    plan_counted_block(counts, method, plan);
}

void plan_counted_block(const BlockCounts& counts, int method, BlockPlan* plan) {
    const unsigned npos = pos_symbols(method);
    const uint32_t* const litlen = counts.litlen;
    const uint32_t* const pos = counts.position;
    make_code(litlen, LITLEN_SYMBOLS, MAX_CODE_BITS, &plan->litlen);
    make_code(pos, npos, MAX_CODE_BITS, &plan->position);

    size_t bits = 16;
    plan->items.clear();
    if (plan->litlen.single) {
        plan->lenlen.single = true;
        plan->lenlen.symbol = 0;
        std::fill(plan->lenlen.lengths, plan->lenlen.lengths + LENLEN_SYMBOLS, 0);
        bits += 2 * LENLEN_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
    } else {
        litlen_items(plan->litlen.lengths, &plan->items);
        uint32_t freq[LENLEN_SYMBOLS] = {0};
        size_t extra = 0;
        for (const Item& it : plan->items) ++freq[it.symbol], extra += it.extra_bits;
        unsigned used = 0;
        for (unsigned s = 0; s < LENLEN_SYMBOLS; ++s) used += freq[s] != 0;
        size_t best = SIZE_MAX;
        unsigned min_bits = 1;
        while ((1u << min_bits) < used) ++min_bits;
        for (unsigned limit = min_bits; limit <= MAX_CODE_BITS; ++limit) {
            Code trial;
            make_code(freq, LENLEN_SYMBOLS, limit, &trial);
            size_t total = short_table(trial, LENLEN_SYMBOLS, LENLEN_COUNT_BITS, true, nullptr) + extra;
            for (unsigned s = 0; s < LENLEN_SYMBOLS; ++s) total += size_t(freq[s]) * trial.lengths[s];
            if (total < best) best = total, plan->lenlen = trial;
            // A limit that did not bind gives the unlimited code, and so
            // would every higher one.
            if (trial.single || *std::max_element(trial.lengths, trial.lengths + LENLEN_SYMBOLS) < limit) break;
        }
        bits += best + LITLEN_COUNT_BITS;
    }
    bits += short_table(plan->position, npos, pos_count_bits(method), false, nullptr);
    for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) bits += size_t(litlen[s]) * plan->litlen.lengths[s];
    for (unsigned j = 0; j < npos; ++j) bits += size_t(pos[j]) * (plan->position.lengths[j] + (j >= 2 ? j - 1 : 0));
    plan->bits = bits;
}

void write_block(const Symbol* symbols, size_t count, int method, const BlockPlan& plan, BitWriter* w) {
    const unsigned npos = pos_symbols(method);
    w->put(static_cast<uint32_t>(count & 0xFFFF), 16);
    if (plan.litlen.single) {
        w->put(0, LENLEN_COUNT_BITS), w->put(0, LENLEN_COUNT_BITS);
        w->put(0, LITLEN_COUNT_BITS), w->put(plan.litlen.symbol, LITLEN_COUNT_BITS);
    } else {
        short_table(plan.lenlen, LENLEN_SYMBOLS, LENLEN_COUNT_BITS, true, w);
        w->put(short_count(plan.litlen.lengths, LITLEN_SYMBOLS), LITLEN_COUNT_BITS);
        for (const Item& it : plan.items) {
            w->put(plan.lenlen.codes[it.symbol], plan.lenlen.lengths[it.symbol]);
            w->put(it.extra, it.extra_bits);
        }
    }
    short_table(plan.position, npos, pos_count_bits(method), false, w);
    // A symbol's codes, at most 16 bits each, and the bits of its position
    // value below the leading 1 (none for a literal, whose position field
    // is 0, nor for values 0 and 1), at most 15, in one put. Literals and
    // matches alternate as good as at random: the position's code is
    // masked off a literal rather than branched around.
    // The writer's state stays in registers through the loop (BitWriter::Run).
    BitWriter::Run run = w->run(size_t(count) * 47);
    for (size_t i = 0; i < count; ++i) {
        const Symbol& s = symbols[i];
        const uint32_t is_match = s.is_match();
        const unsigned j = position_symbol(s.position);
        const unsigned pos_bits = plan.position.lengths[j] & (0u - is_match);
        const uint64_t pos_code = plan.position.codes[j] & (0u - is_match);
        const unsigned extra_bits = j > 1 ? j - 1 : 0;
        const uint64_t extra = s.position & ((1u << extra_bits) - 1);
        const uint64_t codes = uint64_t(plan.litlen.codes[s.litlen]) << pos_bits | pos_code;
        run.put_wide(codes << extra_bits | extra, plan.litlen.lengths[s.litlen] + pos_bits + extra_bits);
    }
    w->end(run);
}

size_t encode_blocks(const std::vector<Symbol>& symbols, const std::vector<size_t>& blocks, int method,
                     BitWriter* writer) {
    size_t bits = 0, at = 0;
    BlockPlan plan;
    for (size_t count : blocks) {
        plan_block(symbols.data() + at, count, method, &plan);
        bits += plan.bits;
        if (writer) write_block(symbols.data() + at, count, method, plan, writer);
        at += count;
    }
    return bits;
}

}  // namespace mksfx
