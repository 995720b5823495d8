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
//
// Codes fitted to the data alone are Huffman's (limited to 16 bits). Codes
// fitted to header and data (Fit::TOTAL, TOTAL_ONCE) weigh what each length
// costs to send as well: a position or length-of-lengths length costs its
// 3-bit field or its escape, a literal/length length its length-of-lengths
// code. The first two are fitted exactly; the third, whose prices depend
// on the lengths chosen, in rounds: lengths fitted to the prices of the
// best length-of-lengths code so far (at its lengths, and at the shares of
// its symbols), that code made again from them, for as long as the block
// gets smaller. Every candidate is measured exactly and the smallest kept,
// the data's own codes among them, so a fitted block is never larger.
#include "compress/block_coder.h"

#include <algorithm>
#include <cmath>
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

// Fit::TOTAL: up to this many rounds of literal/length lengths fitted to
// the header's prices (Fit::TOTAL_ONCE: one), a length the length-of-lengths
// code leaves out priced this many bits above its longest code, and prices
// by share counted in quarters of a bit.
enum : int { FIT_ROUNDS = 8 };
enum : unsigned { ABSENT_LENGTH_BITS = 2, SHARE_SCALE = 4 };
// How far the fitted lengths may stray from those of the code before them
// (wider ranges gain next to nothing, for more work); TOTAL_ONCE keeps them
// within one either way, for half the work and the same sizes.
enum : unsigned { SHORTER = 2, LONGER = 3, ONCE_SHORTER = 1, ONCE_LONGER = 1 };

unsigned length_field_bits(unsigned len) { return len <= 6 ? 3 : 4 + (len - 7); }

// A code over the n symbols of a short table (length-of-lengths or
// position code) fitted to the table and the data together: each length
// priced at the bits of its length field.
Code fitted_short_code(const uint32_t* freq, unsigned n) {
    uint32_t cost[MAX_CODE_BITS + 1];
    for (unsigned len = 0; len <= MAX_CODE_BITS; ++len) cost[len] = length_field_bits(len);
    Code code;
    code.single = false;
    code.symbol = 0;
    costed_code_lengths(freq, n, MAX_CODE_BITS, cost, code.lengths);
    canonical_codes(code.lengths, n, code.codes);
    return code;
}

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

// The items of the literal/length lengths. Without prices, each zero run
// is sent in the fewest items, the longest first. With the bits of each
// zero-run item's code (symbols 0, 1 and 2), each run is sent in the
// items that cost least under them: a run of 19, say, as 16 and 3 where
// a single zero costs more than 4 bits, or a long run as two of 3 to 18
// where symbol 2 is rare.
void litlen_items(const uint8_t* lengths, std::vector<Item>* items, const unsigned* zero_bits = nullptr) {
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
        if (zero_bits) {
            // cost[r]: the cheapest items for r zeros; step[r] the zeros of
            // the last of them. Symbol 2's price does not depend on its
            // count, so the best start for it is the cheapest of all
            // those at least 20 back.
            unsigned cost[LITLEN_SYMBOLS + 1], step[LITLEN_SYMBOLS + 1];
            cost[0] = 0;
            unsigned far_best = UINT32_MAX, far_at = 0;
            for (unsigned r = 1; r <= run; ++r) {
                cost[r] = cost[r - 1] + zero_bits[0], step[r] = 1;
                for (unsigned k = 3; k <= 18 && k <= r; ++k)
                    if (cost[r - k] + zero_bits[1] + 4 < cost[r]) cost[r] = cost[r - k] + zero_bits[1] + 4, step[r] = k;
                if (r >= 20) {
                    if (cost[r - 20] < far_best) far_best = cost[r - 20], far_at = r - 20;
                    if (far_best + zero_bits[2] + 9 < cost[r]) cost[r] = far_best + zero_bits[2] + 9, step[r] = r - far_at;
                }
            }
            const size_t first = items->size();
            for (unsigned r = run; r > 0; r -= step[r]) {
                const unsigned k = step[r];
                if (k >= 20)
                    items->push_back({2, 9, static_cast<uint16_t>(k - 20)});
                else if (k >= 3)
                    items->push_back({1, 4, static_cast<uint16_t>(k - 3)});
                else
                    items->push_back({0, 0, 0});
            }
            std::reverse(items->begin() + static_cast<long>(first), items->end());
            continue;
        }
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

void plan_block(const Symbol* symbols, size_t count, int method, BlockPlan* plan, Fit fit) {
    BlockCounts counts = {};
    count_symbols(symbols, count, counts.litlen, counts.position);
    plan_counted_block(counts, method, plan, fit);
}

namespace {

// The bits that send the items: the length-of-lengths table with the
// cheapest code for them (into *lenlen), the count and the items. Fit::TOTAL
// also tries the length-of-lengths lengths fitted to its table's fields.
size_t items_header(const std::vector<Item>& items, Fit fit, Code* lenlen) {
    uint32_t freq[LENLEN_SYMBOLS] = {0};
    size_t extra = 0;
    for (const Item& it : items) ++freq[it.symbol], extra += it.extra_bits;
    unsigned used = 0;
    for (unsigned s = 0; s < LENLEN_SYMBOLS; ++s) used += freq[s] != 0;
    size_t best = SIZE_MAX;
    unsigned min_bits = 1;
    while ((1u << min_bits) < used) ++min_bits;
    auto total = [&](const Code& trial) {
        size_t bits = short_table(trial, LENLEN_SYMBOLS, LENLEN_COUNT_BITS, true, nullptr) + extra;
        for (unsigned s = 0; s < LENLEN_SYMBOLS; ++s) bits += size_t(freq[s]) * trial.lengths[s];
        return bits;
    };
    for (unsigned limit = min_bits; limit <= MAX_CODE_BITS; ++limit) {
        Code trial;
        make_code(freq, LENLEN_SYMBOLS, limit, &trial);
        size_t bits = total(trial);
        if (bits < best) best = bits, *lenlen = trial;
        // A limit that did not bind gives the unlimited code, and so
        // would every higher one.
        if (trial.single || *std::max_element(trial.lengths, trial.lengths + LENLEN_SYMBOLS) < limit) break;
    }
    if (fit != Fit::DATA && used > 1) {
        const Code trial = fitted_short_code(freq, LENLEN_SYMBOLS);
        size_t bits = total(trial);
        if (bits < best) best = bits, *lenlen = trial;
    }
    return best + LITLEN_COUNT_BITS;
}

// The bits of a code-length table's header part for the literal/length
// lengths given: its items into *items, the length-of-lengths code that
// sends them into *lenlen (the cheapest one), and the size of both tables
// with the count. Fit::TOTAL also tries the length-of-lengths lengths
// fitted to its table's fields, and zero runs sent in the items that cost
// least under that code.
size_t litlen_header(const uint8_t* lengths, Fit fit, std::vector<Item>* items, Code* lenlen) {
    litlen_items(lengths, items);
    size_t best = items_header(*items, fit, lenlen);
    if (fit == Fit::DATA) return best;
    bool zeros = false;
    for (const Item& it : *items) zeros = zeros || it.symbol < 3;
    if (!zeros) return best;
    const unsigned longest = *std::max_element(lenlen->lengths, lenlen->lengths + LENLEN_SYMBOLS);
    unsigned zero_bits[3];
    for (unsigned s = 0; s < 3; ++s)
        zero_bits[s] = lenlen->single ? (s == lenlen->symbol ? 0u : unsigned(ABSENT_LENGTH_BITS))
                       : lenlen->lengths[s] ? unsigned(lenlen->lengths[s])
                                            : longest + ABSENT_LENGTH_BITS;
    thread_local std::vector<Item> trial;
    Code trial_lenlen;
    litlen_items(lengths, &trial, zero_bits);
    size_t bits = items_header(trial, fit, &trial_lenlen);
    if (bits < best) {
        best = bits;
        items->swap(trial);
        *lenlen = trial_lenlen;
    }
    return best;
}

size_t data_bits(const uint32_t* freq, unsigned n, const uint8_t* lengths) {
    size_t bits = 0;
    for (unsigned s = 0; s < n; ++s) bits += size_t(freq[s]) * lengths[s];
    return bits;
}

}  // namespace

void plan_counted_block(const BlockCounts& counts, int method, BlockPlan* plan, Fit fit) {
    const unsigned npos = pos_symbols(method);
    const uint32_t* const litlen = counts.litlen;
    const uint32_t* const pos = counts.position;
    make_code(litlen, LITLEN_SYMBOLS, MAX_CODE_BITS, &plan->litlen);
    make_code(pos, npos, MAX_CODE_BITS, &plan->position);

    size_t bits = 16;
    if (plan->litlen.single) {
        plan->items.clear();
        plan->lenlen.single = true;
        plan->lenlen.symbol = 0;
        std::fill(plan->lenlen.lengths, plan->lenlen.lengths + LENLEN_SYMBOLS, 0);
        bits += 2 * LENLEN_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
    } else {
        size_t best = litlen_header(plan->litlen.lengths, fit, &plan->items, &plan->lenlen) +
                      data_bits(litlen, LITLEN_SYMBOLS, plan->litlen.lengths);
        if (fit != Fit::DATA) {
            // Lengths fitted to the data and to what each length costs in
            // the header under the best so far: at its code's lengths (a
            // length the code leaves out at two bits above its longest),
            // and at its share of the items in quarters of a bit, which
            // sees what a new code for them would charge; each round's best
            // prices the next.
            Code trial = plan->litlen;
            std::vector<Item> items;
            Code lenlen;
            uint32_t scaled[LITLEN_SYMBOLS];
            for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) scaled[s] = litlen[s] * SHARE_SCALE;
            const int rounds = fit == Fit::TOTAL ? FIT_ROUNDS : 1;
            const unsigned shorter = fit == Fit::TOTAL ? SHORTER : ONCE_SHORTER;
            const unsigned longer = fit == Fit::TOTAL ? LONGER : ONCE_LONGER;
            for (int round = 0; round < rounds; ++round) {
                bool improved = false;
                uint8_t around[LITLEN_SYMBOLS];
                std::copy(plan->litlen.lengths, plan->litlen.lengths + LITLEN_SYMBOLS, around);
                uint32_t code_cost[MAX_CODE_BITS + 1], share_cost[MAX_CODE_BITS + 1];
                const Code& code = plan->lenlen;
                const unsigned longest = *std::max_element(code.lengths, code.lengths + LENLEN_SYMBOLS);
                uint32_t uses[LENLEN_SYMBOLS] = {0};
                for (const Item& it : plan->items) ++uses[it.symbol];
                const double all = double(plan->items.size());
                for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
                    if (code.single)
                        code_cost[len] = len + 2 == code.symbol ? 0u : unsigned(ABSENT_LENGTH_BITS);
                    else
                        code_cost[len] = code.lengths[len + 2] ? unsigned(code.lengths[len + 2]) : longest + ABSENT_LENGTH_BITS;
                    const double share_bits = uses[len + 2] ? std::log2(all / uses[len + 2]) : std::log2(all) + 1;
                    share_cost[len] = static_cast<uint32_t>(share_bits * SHARE_SCALE + 0.5);
                }
                for (int by_share = 0; by_share < 2; ++by_share) {
                    costed_code_lengths(by_share ? scaled : litlen, LITLEN_SYMBOLS, MAX_CODE_BITS,
                                        by_share ? share_cost : code_cost, trial.lengths, around, shorter, longer);
                    canonical_codes(trial.lengths, LITLEN_SYMBOLS, trial.codes);
                    const size_t total =
                        litlen_header(trial.lengths, fit, &items, &lenlen) + data_bits(litlen, LITLEN_SYMBOLS, trial.lengths);
                    if (total < best) {
                        best = total;
                        plan->litlen = trial;
                        plan->items.swap(items);
                        plan->lenlen = lenlen;
                        improved = true;
                    }
                }
                if (!improved) break;
            }
        }
        bits += best;
    }
    if (fit != Fit::DATA && !plan->position.single) {
        const Code trial = fitted_short_code(pos, npos);
        const unsigned pcb = pos_count_bits(method);
        if (short_table(trial, npos, pcb, false, nullptr) + data_bits(pos, npos, trial.lengths) <
            short_table(plan->position, npos, pcb, false, nullptr) + data_bits(pos, npos, plan->position.lengths))
            plan->position = trial;
    }
    bits += short_table(plan->position, npos, pos_count_bits(method), false, nullptr);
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
                     BitWriter* writer, Fit fit) {
    size_t bits = 0, at = 0;
    BlockPlan plan;
    for (size_t count : blocks) {
        plan_block(symbols.data() + at, count, method, &plan, fit);
        bits += plan.bits;
        if (writer) write_block(symbols.data() + at, count, method, plan, writer);
        at += count;
    }
    return bits;
}

}  // namespace mksfx
