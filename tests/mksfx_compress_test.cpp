// The compressor's pieces, and members made by it decoded by the extractor
// core on the in-memory host: the decoder is the authority on the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "archive.h"
#include "archive/crc16.h"
#include "archive/member_writer.h"
#include "compress/block_coder.h"
#include "compress/block_splitter.h"
#include "compress/code_lengths.h"
#include "compress/match/binary_trees.h"
#include "compress/match/common.h"
#include "compress/match/rows.h"
#include "compress/parse/best_parse.h"
#include "compress/parse/fast_parse.h"
#include "compress/parse/path_finder.h"
#include "compress/parse/seam_paths.h"
#include "compress/stream_compressor.h"
#include "core_host.h"
#include "memhost.h"

namespace {

using mksfx::Bytes;
using mksfx::Candidate;
using mksfx::Symbol;

// ---------------------------------------------------------------------------
// Test data: deterministic, and each kind shaped for what it exercises.

// Words of a small vocabulary in varying order: text with matches at all
// distances and a skewed literal alphabet.
Bytes words(size_t size, uint32_t seed) {
    static const char* const vocabulary[] = {"the ",   "archive ", "member ", "window ", "of ",   "and ",
                                             "block ",  "code ",    "length ", "a ",      "to ",   "stub ",
                                             "header ", "table ",   "match ",  "\r\n",    "data ", "bits "};
    Bytes out;
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < size) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const char* w = vocabulary[(x >> 8) % (sizeof vocabulary / sizeof *vocabulary)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

// Records of little-endian counters and flags, like tables in a binary.
Bytes records(size_t size) {
    Bytes out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        uint32_t v = i * 40503u;
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        out.push_back(static_cast<uint8_t>(i % 7));
        out.push_back(0);
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(i >> 4));
    }
    out.resize(size);
    return out;
}

// Frequencies so skewed that unlimited codes would pass 16 bits: byte k
// about 1.6^k times, in a scrambled order.
Bytes skewed() {
    Bytes out;
    for (int k = 0; k < 24; ++k) out.insert(out.end(), static_cast<size_t>(std::pow(1.6, k)), static_cast<uint8_t>(k));
    uint32_t x = 99;
    for (size_t i = out.size(); i > 1; --i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        std::swap(out[i - 1], out[x % i]);
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------------------
// The stream writer's pieces.

TEST(Crc16, CheckValueAndAnySplit) {
    // CRC-16/ARC of "123456789" is 0xBB3D. Cut anywhere, the parts chain.
    Bytes digits = fixture::bytes("123456789");
    EXPECT_EQ(mksfx::crc16(digits), 0xBB3D);
    Bytes data = fixture::noise(1003, 5);
    uint16_t whole = mksfx::crc16(data);
    for (size_t cut : {0, 1, 3, 4, 5, 8, 500, 1002, 1003})
        EXPECT_EQ(mksfx::crc16(data.data() + cut, data.size() - cut, mksfx::crc16(data.data(), cut)), whole) << cut;
}

TEST(BitWriter, FieldsOfEveryWidthRunOnMsbFirst) {
    // Fields of 1 to 32 bits, each the alternating pattern of its width,
    // read back bit by bit from the stream.
    mksfx::BitWriter w;
    std::vector<int> expected;
    for (unsigned width = 1; width <= 32; ++width) {
        uint32_t value = 0xA5C3E187u >> (32 - width);
        w.put(value, width);
        for (unsigned b = width; b-- > 0;) expected.push_back((value >> b) & 1);
    }
    w.put_ones(21);
    expected.insert(expected.end(), 21, 1);
    EXPECT_EQ(w.bit_count(), expected.size());
    Bytes out = w.finish();
    ASSERT_EQ(out.size(), (expected.size() + 7) / 8);
    for (size_t i = 0; i < out.size() * 8; ++i)
        EXPECT_EQ((out[i / 8] >> (7 - i % 8)) & 1, i < expected.size() ? expected[i] : 0) << "bit " << i;
}

// The fields that make up `bits` bits, of 1 to 13 bits each, the same for
// the same seed.
void put_fields(mksfx::BitWriter* w, unsigned bits, uint32_t seed) {
    while (bits > 0) {
        seed = seed * 1103515245u + 12345u;
        unsigned width = std::min(bits, 1 + (seed >> 16) % 13);
        w->put(seed >> 3, width);
        bits -= width;
    }
}

TEST(BitWriter, AStreamJoinedFromPartsIsTheStreamMadeWhole) {
    // A part appended after a head: every alignment of the head's bits
    // not yet whole bytes (none, a few, whole bytes, past a word) against
    // the part's whole words and the bits it has pending; and a head whose
    // first bytes were taken before the part was appended.
    for (unsigned head : {0u, 1u, 7u, 8u, 13u, 31u, 32u, 33u, 40u, 100u})
        for (unsigned part : {0u, 1u, 8u, 31u, 32u, 33u, 64u, 71u, 300u})
            for (bool take : {false, true}) {
                mksfx::BitWriter whole, joined, tail;
                put_fields(&whole, head, head);
                put_fields(&whole, part, 7 * part + 1);
                put_fields(&joined, head, head);
                put_fields(&tail, part, 7 * part + 1);
                Bytes taken;
                // Taken before and while the part is appended.
                if (take) joined.take(&taken);
                joined.append(tail, take ? &taken : nullptr);
                EXPECT_EQ(joined.bit_count(), whole.bit_count()) << head << " + " << part;
                Bytes rest = joined.finish();
                taken.insert(taken.end(), rest.begin(), rest.end());
                EXPECT_EQ(taken, whole.finish()) << head << " + " << part << (take ? ", taken" : "");
            }
}

// ---------------------------------------------------------------------------
// Code lengths.

uint64_t kraft_sum(const std::vector<uint8_t>& lengths) {  // in units of 2^-16
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l) sum += 1ull << (16 - l);
    return sum;
}

uint64_t cost(const std::vector<uint32_t>& freq, const std::vector<uint8_t>& lengths) {
    uint64_t c = 0;
    for (size_t i = 0; i < freq.size(); ++i) c += uint64_t(freq[i]) * lengths[i];
    return c;
}

struct LengthCase {
    const char* what;
    std::vector<uint32_t> freq;
    unsigned limit;
    std::vector<uint8_t> expected;
};

TEST(CodeLengths, KnownOptima) {
    const LengthCase cases[] = {
        {"plain Huffman", {1, 1, 2, 4}, 16, {3, 3, 2, 1}},
        {"limit binds", {1, 1, 2, 4}, 2, {2, 2, 2, 2}},
        {"unused symbols get no code", {0, 5, 0, 5, 0}, 16, {0, 1, 0, 1, 0}},
        {"one used symbol", {0, 0, 9}, 16, {0, 0, 1}},
        {"nothing used", {0, 0, 0}, 16, {0, 0, 0}},
        {"equal weights", {3, 3, 3, 3, 3, 3, 3, 3}, 16, {3, 3, 3, 3, 3, 3, 3, 3}},
        // Limited to 3 bits, the cheapest code of 1, 1, 1, 1, 2, 4, 8 moves
        // the rare symbols up rather than the common one down.
        {"limit 3", {1, 1, 1, 1, 2, 4, 8}, 3, {3, 3, 3, 3, 3, 3, 2}},
    };
    for (const LengthCase& c : cases) {
        std::vector<uint8_t> got(c.freq.size());
        mksfx::limited_code_lengths(c.freq.data(), c.freq.size(), c.limit, got.data());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Fibonacci frequencies make the deepest Huffman trees: n symbols need
// n - 1 bits unlimited. The limited code must stay complete (the decoder
// reads any incomplete part as symbol 0), within 16 bits, and optimal: no
// single move of code space between two symbols may lower the cost.
TEST(CodeLengths, SkewedFrequenciesAreLimitedTo16Bits) {
    for (size_t n : {20, 30, 40, 510}) {
        std::vector<uint32_t> freq(n);
        uint64_t a = 1, b = 1;
        for (size_t i = 0; i < n; ++i) {
            freq[i] = static_cast<uint32_t>(std::min<uint64_t>(a, 1u << 30));
            uint64_t c = a + b;
            a = b, b = c;
        }
        std::vector<uint8_t> lengths(n);
        mksfx::limited_code_lengths(freq.data(), n, 16, lengths.data());
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 16) << n;
        EXPECT_EQ(kraft_sum(lengths), 1u << 16) << n;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                // Lengthening i by one frees room to shorten j by one when j
                // sits one level deeper; it must never pay.
                if (i == j || lengths[j] != lengths[i] + 1 || lengths[i] >= 16) continue;
                EXPECT_GE(freq[i], freq[j]) << "n " << n << ": symbols " << i << " and " << j;
            }
    }
}

TEST(CodeLengths, LimitCostsOnlyWhatItMust) {
    // With room to spare the limit changes nothing.
    std::vector<uint32_t> freq = {50, 20, 10, 10, 5, 3, 1, 1};
    std::vector<uint8_t> free(freq.size()), tight(freq.size());
    mksfx::limited_code_lengths(freq.data(), freq.size(), 16, free.data());
    mksfx::limited_code_lengths(freq.data(), freq.size(), 7, tight.data());
    EXPECT_EQ(free, tight);
    mksfx::limited_code_lengths(freq.data(), freq.size(), 4, tight.data());
    EXPECT_LE(*std::max_element(tight.begin(), tight.end()), 4);
    EXPECT_EQ(kraft_sum(tight), 1u << 16);
    EXPECT_GT(cost(freq, tight), cost(freq, free));
}

TEST(CodeLengths, OptimalOnRandomWeights) {
    // Against the cost of Huffman's construction by repeated merging of
    // the two lightest: with the limit out of reach the code must cost
    // exactly that, and be complete; limited to 16 bits, stay complete and
    // within them.
    uint32_t x = 12345;
    auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    for (int round = 0; round < 300; ++round) {
        size_t n = 2 + next() % 509;
        std::vector<uint32_t> freq(n);
        for (uint32_t& f : freq) f = next() % 4 == 0 ? 0 : 1 + next() % (round % 3 == 0 ? 3 : 5000);
        freq[next() % n] = 1 + next() % 100;
        freq[next() % n] = 1 + next() % 100;
        std::vector<uint64_t> heap;
        for (uint32_t f : freq)
            if (f) heap.push_back(f);
        uint64_t reference = 0;
        std::make_heap(heap.begin(), heap.end(), std::greater<>());
        while (heap.size() > 1) {
            uint64_t a = heap.front();
            std::pop_heap(heap.begin(), heap.end(), std::greater<>()), heap.pop_back();
            uint64_t b = heap.front();
            std::pop_heap(heap.begin(), heap.end(), std::greater<>()), heap.pop_back();
            reference += a + b;
            heap.push_back(a + b), std::push_heap(heap.begin(), heap.end(), std::greater<>());
        }
        std::vector<uint8_t> lengths(n);
        mksfx::limited_code_lengths(freq.data(), n, 32, lengths.data());
        ASSERT_EQ(cost(freq, lengths), reference) << "round " << round;
        uint64_t kraft = 0;  // in units of 2^-32
        for (uint8_t l : lengths)
            if (l) kraft += uint64_t(1) << (32 - l);
        ASSERT_EQ(kraft, uint64_t(1) << 32) << "round " << round;
        std::vector<uint8_t> limited(n);
        mksfx::limited_code_lengths(freq.data(), n, 16, limited.data());
        ASSERT_EQ(kraft_sum(limited), 1u << 16) << "round " << round;
        ASSERT_LE(*std::max_element(limited.begin(), limited.end()), 16) << "round " << round;
        ASSERT_GE(cost(freq, limited), reference) << "round " << round;
    }
}

// Huffman's lengths as a plain tree makes them: the used symbols ordered by
// weight, ties by symbol; two queues, the leaf taken on a tie with a merged
// node; the depths of the leaves handed out longest first along that
// order. The ties decide which of several optimal codes comes out, and
// every mode's bytes depend on them.
std::vector<uint8_t> plain_huffman(const std::vector<uint32_t>& freq) {
    std::vector<size_t> order;
    for (size_t s = 0; s < freq.size(); ++s)
        if (freq[s]) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return freq[a] < freq[b]; });
    std::vector<uint8_t> lengths(freq.size(), 0);
    if (order.size() == 1) lengths[order[0]] = 1;
    if (order.size() < 2) return lengths;
    std::vector<uint64_t> weight;  // leaves, then merged nodes
    std::vector<size_t> parent(2 * order.size() - 1, 0);
    for (size_t s : order) weight.push_back(freq[s]);
    size_t leaf = 0, node = order.size();
    auto lighter = [&] {
        if (leaf < order.size() && (node >= weight.size() || weight[leaf] <= weight[node])) return leaf++;
        return node++;
    };
    while (weight.size() < 2 * order.size() - 1) {
        size_t a = lighter(), b = lighter();
        parent[a] = parent[b] = weight.size();
        weight.push_back(weight[a] + weight[b]);
    }
    std::vector<unsigned> depths;
    for (size_t i = 0; i < order.size(); ++i) {
        unsigned d = 0;
        for (size_t at = i; at != weight.size() - 1; at = parent[at]) ++d;
        depths.push_back(d);
    }
    std::sort(depths.rbegin(), depths.rend());
    for (size_t i = 0; i < order.size(); ++i) lengths[order[i]] = static_cast<uint8_t>(depths[i]);
    return lengths;
}

TEST(CodeLengths, TiesGoAsAPlainTreeOrdersThem) {
    struct Case {
        const char* what;
        std::vector<uint32_t> freq;
    };
    const Case edges[] = {
        {"three equal: the lower two go deeper", {7, 7, 7}},
        {"equal weights out of symbol order", {0, 9, 3, 9, 3, 0, 3, 9}},
        {"weights at the top of 32 bits", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 1, 1}},
        {"two symbols far apart", std::vector<uint32_t>(509, 0)},
        {"every symbol once", std::vector<uint32_t>(510, 1)},
        {"many weights over all 32 bits", std::vector<uint32_t>(300)},
    };
    std::vector<Case> cases(std::begin(edges), std::end(edges));
    cases[3].freq.push_back(5), cases[3].freq[0] = 5;
    for (size_t s = 0; s < cases[5].freq.size(); ++s)
        cases[5].freq[s] = static_cast<uint32_t>((s / 2) * 2654435761u) | 0x80000000u;  // pairs of equal weights
    uint32_t x = 777;
    auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    for (int round = 0; round < 200; ++round) {
        // Few distinct weights, so that ties are everywhere.
        Case c{"random", std::vector<uint32_t>(2 + next() % 509)};
        for (uint32_t& f : c.freq) f = next() % 3 == 0 ? 0 : 1 + next() % (round % 2 ? 4 : 300);
        c.freq[next() % c.freq.size()] = 1, c.freq[next() % c.freq.size()] = 2;
        cases.push_back(c);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        std::vector<uint8_t> got(c.freq.size());
        mksfx::limited_code_lengths(c.freq.data(), c.freq.size(), 32, got.data());
        ASSERT_EQ(got, plain_huffman(c.freq)) << c.what << " " << k;
    }
}

// Codes whose lengths cost bits of their own: against every assignment of
// lengths to a few symbols, the costed lengths must reach the cheapest sum
// of frequency times length plus the cost of each used length, within the
// limit and the code space, every used symbol with a code and no other;
// kept near given lengths, they must cost no more than those.
TEST(CodeLengths, CostedLengthsAreTheCheapest) {
    uint32_t x = 777;
    auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    for (int round = 0; round < 300; ++round) {
        const size_t n = 2 + next() % 5;
        const unsigned limit = 3 + next() % 3;
        std::vector<uint32_t> freq(n);
        for (uint32_t& f : freq) f = next() % 5 == 0 ? 0 : 1 + next() % (round % 2 ? 4 : 300);
        freq[0] = freq[0] ? freq[0] : 1;
        freq[1] = freq[1] ? freq[1] : 2;
        uint32_t price[17] = {0};
        for (unsigned len = 1; len <= limit; ++len) price[len] = next() % 8;
        auto total = [&](const std::vector<uint8_t>& lengths) {
            uint64_t bits = 0;
            for (size_t s = 0; s < n; ++s)
                if (lengths[s]) bits += uint64_t(freq[s]) * lengths[s] + price[lengths[s]];
            return bits;
        };
        // Every assignment of 1 to limit to the used symbols.
        uint64_t cheapest = UINT64_MAX;
        std::vector<uint8_t> trial(n, 0);
        std::function<void(size_t)> all = [&](size_t s) {
            if (s == n) {
                uint64_t kraft = 0;
                for (uint8_t l : trial)
                    if (l) kraft += uint64_t(1) << (16 - l);
                if (kraft <= (1u << 16)) cheapest = std::min(cheapest, total(trial));
                return;
            }
            for (unsigned len = freq[s] ? 1 : 0; len <= (freq[s] ? limit : 0); ++len) trial[s] = uint8_t(len), all(s + 1);
        };
        all(0);
        std::vector<uint8_t> got(n);
        mksfx::costed_code_lengths(freq.data(), n, limit, price, got.data());
        EXPECT_EQ(total(got), cheapest) << "round " << round;
        EXPECT_LE(kraft_sum(got), 1u << 16) << "round " << round;
        for (size_t s = 0; s < n; ++s) {
            EXPECT_EQ(got[s] != 0, freq[s] != 0) << "round " << round << ", symbol " << s;
            EXPECT_LE(got[s], limit) << "round " << round << ", symbol " << s;
        }
        std::vector<uint8_t> huffman(n), near(n);
        mksfx::limited_code_lengths(freq.data(), n, limit, huffman.data());
        mksfx::costed_code_lengths(freq.data(), n, limit, price, near.data(), huffman.data(), 1, 1);
        EXPECT_LE(total(near), total(huffman)) << "round " << round;
        EXPECT_LE(kraft_sum(near), 1u << 16) << "round " << round;
        for (size_t s = 0; s < n; ++s) EXPECT_EQ(near[s] != 0, freq[s] != 0) << "round " << round << ", symbol " << s;
    }
}

TEST(CanonicalCodes, ShortestFirstThenSymbolOrder) {
    // Lengths 2, 1, 3, 3 give 10, 0, 110, 111.
    std::vector<uint8_t> lengths = {2, 1, 3, 3, 0};
    std::vector<uint16_t> codes(lengths.size());
    mksfx::canonical_codes(lengths.data(), lengths.size(), codes.data());
    EXPECT_EQ(codes, (std::vector<uint16_t>{0b10, 0b0, 0b110, 0b111, 0}));
}

// ---------------------------------------------------------------------------
// The parse.

// Replays the symbols and checks every match against the format's limits.
void check_parse(const Bytes& data, const std::vector<Symbol>& symbols, int method, const std::string& what) {
    Bytes out;
    for (const Symbol& s : symbols) {
        if (!s.is_match()) {
            ASSERT_LT(s.litlen, 256) << what;
            out.push_back(static_cast<uint8_t>(s.litlen));
            continue;
        }
        unsigned len = s.length(), dist = s.position + 1u;
        ASSERT_GE(len, 3u) << what;
        ASSERT_LE(len, 256u) << what;
        ASSERT_LE(dist, method == 6 ? 65536u : 8192u) << what;
        ASSERT_LE(dist, out.size()) << what << ": a match before the member's first byte";
        ASSERT_LE(out.size() + len, data.size()) << what << ": a match past the original size";
        for (unsigned k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
    }
    ASSERT_EQ(out, data) << what;
}

struct Mode {
    const char* name;
    mksfx::Parse parse;
};
const Mode kModes[] = {{"default", mksfx::Parse::NORMAL}, {"--best", mksfx::Parse::BEST}, {"--fast", mksfx::Parse::FAST}};

TEST(Parse, MatchesStayWithinLengthWindowAndMember) {
    const std::pair<const char*, Bytes> inputs[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"two bytes", {1, 1}},
        // The last bytes repeat the first ones in full: the match found
        // first already reaches the end, and no search may read past it.
        {"repeat up to the end", fixture::bytes("abcdefghZabcdefgh")},
        {"short repeat up to the end", fixture::bytes("abcdZabcd")},
        {"run of one byte", Bytes(70000, 'z')},
        {"text", words(90000, 1)},
        {"records", records(50000)},
        {"noise", fixture::noise(20000)},
        // A stretch repeated 10,000 bytes later: out of reach of methods 4
        // and 5, in reach of method 6.
        {"far repeat", concat({fixture::noise(10000, 3), fixture::noise(10000, 3)})},
    };
    for (const auto& [what, data] : inputs)
        for (int method : {4, 6})
            for (const Mode& mode : kModes) {
                mksfx::CompressOptions o;
                o.method = method;
                o.parse = mode.parse;
                check_parse(data, mksfx::plan_stream(data.data(), data.size(), o).symbols, method,
                            std::string(what) + ", method " + std::to_string(method) + ", " + mode.name);
            }
}

TEST(Parse, Method6ReachesAcrossItsWholeWindow) {
    // Two copies of a noise stretch, 65,536 bytes apart from start to start:
    // only a distance of exactly 65,536 joins them.
    Bytes data = concat({fixture::noise(65536, 5), Bytes(1000, 0), fixture::noise(1000, 9)});
    std::copy(data.begin(), data.begin() + 1000, data.begin() + 65536);
    for (const Mode& mode : kModes) {
        mksfx::CompressOptions o;
        o.parse = mode.parse;
        auto symbols = mksfx::plan_stream(data.data(), data.size(), o).symbols;
        check_parse(data, symbols, 6, mode.name);
        unsigned far = 0;
        for (const Symbol& s : symbols)
            if (s.is_match() && s.position == 65535) far += s.length();
        EXPECT_GE(far, 990u) << mode.name;
    }
}

// ---------------------------------------------------------------------------
// The match finders against a brute-force search.

// Random bytes over the first `letters` letters of the alphabet.
Bytes letters(size_t size, unsigned letters, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>('a' + (x >> 16) % letters);
    }
    return out;
}

// A stretch of noise repeated, one byte in `every` changed in each copy.
Bytes periodic(size_t size, size_t period, size_t every) {
    Bytes seedling = fixture::noise(period, 3), out;
    for (size_t copy = 0; out.size() < size; ++copy) {
        Bytes c = seedling;
        for (size_t i = copy % every; i < period; i += every) c[i] ^= static_cast<uint8_t>(copy);
        out.insert(out.end(), c.begin(), c.end());
    }
    out.resize(size);
    return out;
}

// Noise repeated whole after its tail was repeated alone: inside the long
// match with the whole, each byte of the tail has a nearer match of its
// own, at another distance.
Bytes nested_repeats(size_t size, uint32_t seed) {
    Bytes out;
    for (uint32_t k = 0; out.size() < size; ++k) {
        const Bytes head = fixture::noise(8, seed + 2 * k), tail = fixture::noise(400, seed + 2 * k + 1);
        out = concat({out, head, tail, tail, head, tail});
    }
    out.resize(size);
    return out;
}

struct Input {
    const char* what;
    Bytes data;
};

std::vector<Input> small_inputs() {
    return {
        {"two letters", letters(3000, 2, 1)},
        {"four letters", letters(3000, 4, 2)},
        {"text", fixture::varied_data(4000, 3)},
        {"run", Bytes(1500, 'r')},
        {"period 37, changes", periodic(4000, 37, 5)},
        {"noise", fixture::noise(2000, 4)},
    };
}

// Every match longer than all nearer ones, within the window, as the
// parses want them: for each length, the nearest distance that reaches it.
std::vector<Candidate> nearest_by_length(const Bytes& d, size_t pos, unsigned window) {
    std::vector<Candidate> out;
    unsigned limit = static_cast<unsigned>(std::min<size_t>(256, d.size() - pos)), best = 2;
    for (size_t dist = 1; dist <= std::min<size_t>(pos, window); ++dist) {
        unsigned len = 0;
        while (len < limit && d[pos - dist + len] == d[pos + len]) ++len;
        if (len > best) {
            best = len;
            out.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist - 1)});
        }
    }
    return out;
}

bool same(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Candidate& x, const Candidate& y) {
               return x.length == y.length && x.position == y.position;
           });
}

// --best prices its later passes by counts carried on past the last pass.
// However fast a symbol's count falls, the path must still be able to take
// it, at a price below that of a symbol not used at all; one not used stays
// priced as unseen, however much it was used before.
// A farther match is weighed at all its lengths where its position symbol
// is priced below that of the nearer match that reaches as far, and taken
// there; elsewhere the nearer one is. Neither reaches past the stretch.
TEST(Paths, AFartherMatchIsTakenWhereItsSymbolIsCheaper) {
    const Bytes bytes(16, 'x');
    mksfx::Candidates c;
    c.first.assign(bytes.size() + 1, 1);
    c.first[0] = 0;
    const uint16_t near_value = 5, far_value = 100;  // position symbols 3 and 7
    c.list = {{12, near_value}};
    c.farther.assign(bytes.size(), mksfx::FartherMatch{0, 0, 0});
    c.farther[0] = {12, far_value, static_cast<uint8_t>(mksfx::position_symbol(near_value))};
    mksfx::Prices prices;
    std::fill(std::begin(prices.literal), std::end(prices.literal), 8.f);
    std::fill(std::begin(prices.length), std::end(prices.length), 1e30f);
    for (unsigned len = 3; len <= 256; ++len) prices.length[len] = 1.f;
    std::fill(std::begin(prices.position), std::end(prices.position), 30.f);
    const struct {
        const char* what;
        float near_price, far_price;
        size_t to;
        uint16_t position;  // of the match taken
        unsigned length;
    } cases[] = {
        {"farther cheaper", 10, 2, 12, far_value, 12},
        {"farther dearer", 10, 20, 12, near_value, 12},
        {"priced alike: the nearer", 10, 10, 12, near_value, 12},
        {"farther cheaper, the stretch shorter", 10, 2, 7, far_value, 7},
    };
    for (const auto& k : cases) {
        prices.position[mksfx::position_symbol(near_value)] = k.near_price;
        prices.position[mksfx::position_symbol(far_value)] = k.far_price;
        mksfx::PathFinder paths;
        const std::vector<Symbol> path = paths.shortest(bytes.data(), c, 0, k.to, prices);
        ASSERT_FALSE(path.empty()) << k.what;
        EXPECT_TRUE(path[0].is_match()) << k.what;
        EXPECT_EQ(path[0].position, k.position) << k.what;
        EXPECT_EQ(path[0].length(), k.length) << k.what;
    }
}

TEST(Prices, ExtrapolatedCountsKeepEveryUsedSymbolUsable) {
    struct Case {
        const char* what;
        uint32_t now, before;
        double low, high;  // the carried count's bounds
    };
    const Case cases[] = {
        {"rising: carried on by half its rise", 10, 4, 13, 13},
        {"new: half as much again", 10, 0, 15, 15},
        {"falling slowly", 100, 120, 90, 90},
        {"falling from far above: still used", 1, 100000, 0.25, 1},
        {"falling to nothing: unseen", 0, 50, 0, 0},
        {"steady", 7, 7, 7, 7},
    };
    const unsigned n = sizeof cases / sizeof cases[0];
    uint32_t now[LITLEN_SYMBOLS] = {0}, before[LITLEN_SYMBOLS] = {0};
    for (unsigned k = 0; k < n; ++k) now[k] = cases[k].now, before[k] = cases[k].before;
    // Two more literals, so that the table is not all the cases'.
    const unsigned a = 'a', b = 'b';
    now[a] = before[a] = 1000, now[b] = 3000, before[b] = 1;
    double carried[LITLEN_SYMBOLS];
    mksfx::extrapolated_counts(now, before, LITLEN_SYMBOLS, carried);
    double position[MAX_POS_SYMBOLS] = {0};
    position[3] = 1;
    mksfx::Prices prices;
    mksfx::share_prices(carried, position, 6, &prices);
    float unseen = prices.literal[200];
    for (unsigned k = 0; k < n; ++k) {
        const Case& c = cases[k];
        EXPECT_GE(carried[k], c.low) << c.what;
        EXPECT_LE(carried[k], c.high) << c.what;
        if (c.now == 0) {
            EXPECT_EQ(prices.literal[k], unseen) << c.what;
        } else {
            EXPECT_TRUE(std::isfinite(prices.literal[k])) << c.what;
            EXPECT_LT(prices.literal[k], unseen) << c.what;
        }
    }
}

TEST(MatchFinders, BinaryTreeFindsTheNearestMatchOfEveryLength) {
    // Unbounded, the tree meets every position that is the nearest to
    // share some length: exactly what the brute force finds.
    for (const Input& in : small_inputs())
        for (unsigned window : {1000u, 65536u}) {
            mksfx::BtMatchFinder finder(in.data.data(), in.data.size(), window);
            finder.start_at(0);
            for (size_t pos = 0; pos < in.data.size(); ++pos) {
                std::vector<Candidate> found, others;
                auto take = [](std::vector<Candidate>* to) {
                    return [to](unsigned len, unsigned dist) {
                        to->push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist - 1)});
                    };
                };
                finder.search_all(1u << 20, 256, take(&found), take(&others));
                const std::vector<Candidate> nearest = nearest_by_length(in.data, pos, window);
                ASSERT_TRUE(same(found, nearest)) << in.what << ", window " << window << ", position " << pos;
                // Every other match is real, of just the length told, and
                // no longer than the longest nearer one.
                for (const Candidate& o : others) {
                    const size_t dist = o.position + 1u;
                    const size_t limit = std::min<size_t>(256, in.data.size() - pos);
                    size_t len = 0;
                    while (len < limit && in.data[pos - dist + len] == in.data[pos + len]) ++len;
                    ASSERT_TRUE(dist <= std::min(pos, size_t(window)) && len == o.length && len >= 3)
                        << in.what << ", window " << window << ", position " << pos << ", distance " << dist;
                    unsigned nearer = 0;
                    for (const Candidate& n : nearest)
                        if (n.position < o.position) nearer = n.length;
                    ASSERT_LE(o.length, nearer) << in.what << ", position " << pos << ", distance " << dist;
                }
            }
        }
}

TEST(MatchFinders, RowMatchesAreRealAndEachLongerAndFarther) {
    // The rows keep only recent positions, so they find a subset of the
    // brute force's matches; each must be real, within the window, and
    // longer and farther than the one before. A repeat in reach is found.
    std::vector<Input> inputs = small_inputs();
    inputs.push_back({"far repeat", [] {
                          Bytes b = fixture::noise(9000, 5);
                          std::copy(b.begin(), b.begin() + 600, b.begin() + 8000);
                          return b;
                      }()});
    for (const Input& in : inputs)
        for (unsigned window : {1000u, 8192u}) {
            const Bytes& d = in.data;
            mksfx::RowMatchFinder finder(d.data(), d.size(), window);
            finder.start_at(0);
            Candidate out[mksfx::RowMatchFinder::MOST_FOUND];
            for (size_t pos = 0; pos < d.size(); ++pos) {
                unsigned n = finder.search(16, 256, 256, out);
                std::string at = std::string(in.what) + ", window " + std::to_string(window) + ", position " +
                                 std::to_string(pos);
                unsigned limit = static_cast<unsigned>(std::min<size_t>(256, d.size() - pos));
                for (unsigned k = 0; k < n; ++k) {
                    size_t dist = out[k].position + 1u;
                    ASSERT_LE(dist, std::min<size_t>(pos, window)) << at;
                    unsigned len = 0;
                    while (len < limit && d[pos - dist + len] == d[pos + len]) ++len;
                    ASSERT_EQ(out[k].length, len) << at;
                    ASSERT_GE(len, 3u) << at;
                    if (k > 0) {
                        ASSERT_GT(out[k].length, out[k - 1].length) << at;
                        ASSERT_GT(out[k].position, out[k - 1].position) << at;
                    }
                }
                if (std::string(in.what) == "far repeat" && window == 8192 && pos >= 8000 && pos < 8590) {
                    unsigned len = 0;
                    while (len < limit && d[pos - 8000 + len] == d[pos + len]) ++len;
                    ASSERT_TRUE(n > 0 && out[n - 1].length == len && out[n - 1].position == 7999) << at;
                }
            }
        }
}

// ---------------------------------------------------------------------------
// Blocks.

TEST(Blocks, SplitWhereTheDataChanges) {
    // Text, then records, then text again: codes fitted to each part beat
    // one code for all, and the cuts fall near the changes, by the
    // default parse's estimate and by --fast's statistic alike.
    Bytes data = concat({words(150000, 2), records(150000), words(150000, 4)});
    for (const mksfx::Parse parse : {mksfx::Parse::NORMAL, mksfx::Parse::FAST}) {
        const char* what = parse == mksfx::Parse::FAST ? "--fast" : "default";
        mksfx::CompressOptions o;
        o.parse = parse;
        auto [symbols, blocks, fit] = mksfx::plan_stream(data.data(), data.size(), o);
        ASSERT_GE(blocks.size(), 3u) << what;
        ASSERT_EQ(std::accumulate(blocks.begin(), blocks.end(), size_t(0)), symbols.size()) << what;
        // Byte offsets of the cuts.
        std::vector<size_t> cuts;
        size_t at = 0, sym = 0;
        for (size_t b : blocks) {
            for (size_t i = 0; i < b; ++i) at += symbols[sym++].length();
            cuts.push_back(at);
        }
        for (size_t change : {150000, 300000}) {
            size_t nearest = SIZE_MAX;
            for (size_t c : cuts) nearest = std::min(nearest, c > change ? c - change : change - c);
            EXPECT_LT(nearest, 20000u) << what << ": no cut near byte " << change;
        }
        // Against blocks of at most 65,536 symbols cut without regard to
        // the data, the split must save bits.
        std::vector<size_t> plain;
        for (size_t left = symbols.size(); left > 0; left -= plain.back())
            plain.push_back(std::min<size_t>(left, 65536));
        EXPECT_LT(mksfx::encode_blocks(symbols, blocks, 6, nullptr), mksfx::encode_blocks(symbols, plain, 6, nullptr))
            << what;
    }
}

TEST(Blocks, NoBlockHoldsMoreThan65536Symbols) {
    // Noise parses to about one literal per byte.
    Bytes data = fixture::noise(300000, 11);
    auto symbols = mksfx::plan_stream(data.data(), data.size(), mksfx::CompressOptions{}).symbols;
    // By default, and on fine segments with the headers weighed at half
    // (--best's seed), which cuts more often.
    for (const auto& [segment, weight] : {std::pair<size_t, double>{mksfx::SEGMENT, 1.0},
                                          std::pair<size_t, double>{mksfx::FINE_SEGMENT, 0.5}}) {
        const std::string what =
            std::to_string(segment) + "-symbol segments, headers weighed at " + std::to_string(weight);
        auto blocks = mksfx::split_blocks(symbols.data(), symbols.size(), 6, segment, weight);
        ASSERT_GT(blocks.size(), 4u) << what;
        for (size_t b : blocks) {
            EXPECT_GT(b, 0u) << what;
            EXPECT_LE(b, 65536u) << what;
        }
        EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), size_t(0)), symbols.size()) << what;
    }
}

TEST(Blocks, RefinedCutsOnlyEverSaveBits) {
    // Symbol streams handed to refine_cuts with cuts the estimate might
    // have made; what comes back covers the same symbols in blocks of at
    // most 65,536, and never costs more bits. Where one block holds two
    // unlike halves (literals of two disjoint alphabets) it is split;
    // where its symbols are alike throughout it stays whole.
    auto literals = [](size_t n, uint8_t low, uint32_t seed) {
        std::vector<Symbol> out;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            out.push_back(mksfx::literal(static_cast<uint8_t>(low + (seed >> 16) % 16)));
        }
        return out;
    };
    auto join = [](std::vector<Symbol> a, const std::vector<Symbol>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Symbol> halves = join(literals(20000, 'a', 1), literals(20000, 'A', 2));
    const std::vector<Symbol> alike = literals(40000, 'a', 3);
    const std::vector<Symbol> long_halves = join(literals(65536, 'a', 4), literals(65536, 'A', 5));
    const struct {
        const char* what;
        const std::vector<Symbol>& symbols;
        std::vector<size_t> blocks;
        size_t least_blocks, most_blocks;
    } cases[] = {
        {"two halves in one block", halves, {40000}, 2, 8},
        {"two halves cut off centre", halves, {5000, 35000}, 2, 8},
        {"alike symbols in one block", alike, {40000}, 1, 1},
        {"alike symbols cut in three", alike, {10000, 10000, 20000}, 1, 1},
        {"full blocks of two halves, cut off centre", long_halves, {30000, 65536, 35536}, 2, 8},
    };
    // With a credit of bits per block, the sizes less the credits never
    // grow; blocks split at the default 7 places or at the 31 of --best's
    // seed.
    for (const size_t credit : {size_t(0), size_t(mksfx::FITTED_BLOCK_CREDIT)})
        for (const size_t places : {size_t(8), size_t(32)})
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + ", credit " + std::to_string(credit) + ", " +
                                         std::to_string(places) + " places";
                const std::vector<size_t> out = mksfx::refine_cuts(c.symbols, c.blocks, 6, credit, places);
                EXPECT_EQ(std::accumulate(out.begin(), out.end(), size_t(0)), c.symbols.size()) << what;
                for (size_t b : out) {
                    EXPECT_GT(b, 0u) << what;
                    EXPECT_LE(b, 65536u) << what;
                }
                EXPECT_GE(out.size(), c.least_blocks) << what;
                EXPECT_LE(out.size(), c.most_blocks) << what;
                const size_t before = mksfx::encode_blocks(c.symbols, c.blocks, 6, nullptr) + credit * out.size();
                const size_t after = mksfx::encode_blocks(c.symbols, out, 6, nullptr) + credit * c.blocks.size();
                EXPECT_LE(after, before) << what;
                if (c.least_blocks > 1) { EXPECT_LT(after, before) << what; }
            }
}

Bytes replay(const std::vector<Symbol>& symbols);

TEST(Blocks, BestKeepsEveryBlockWithin65536Symbols) {
    // --best parses its refined blocks once more; a pass may take more
    // symbols than the block had (literals where a short match was), and
    // no block may then pass 65,536. Noise with 3-byte repeats strewn in
    // parses to nearly one symbol per byte, in blocks at that limit, and
    // this one's passes do reach past it.
    Bytes data(600000);
    uint32_t x = 3 * 2654435761u;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    for (size_t at = 0; at + 64 < data.size(); at += 200)
        for (size_t k = 0; k < 3; ++k) data[at + 40 + k] = data[at + k];
    mksfx::CompressOptions o;
    o.parse = mksfx::Parse::BEST;
    o.threads = 0;
    auto [symbols, blocks, fit] = mksfx::plan_stream(data.data(), data.size(), o);
    ASSERT_GT(blocks.size(), 4u);
    size_t full = 0;
    for (size_t b : blocks) {
        EXPECT_GT(b, 0u);
        EXPECT_LE(b, 65536u);
        full += b > 60000;
    }
    EXPECT_GT(full, 0u) << "no block near the limit: the case does not reach it";
    EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), size_t(0)), symbols.size());
    EXPECT_EQ(replay(symbols), data);
}

// ---------------------------------------------------------------------------
// Exact sizes. The splitter and --best's passes choose by the size that
// plan_block gives, without writing: it must be, to the bit, what
// write_block then writes, and what is written must decode.

// Runs the core over the member alone on the in-memory host and returns
// the bytes it extracted.
Bytes extract(const fixture::Member& member, const std::string& what) {
    EXPECT_EQ(fixture::run_archive(fixture::archive({member})), 0) << what << ": " << memhost::host().console;
    return memhost::host().files[member.header.name].data;
}

// The bytes that symbols stand for.
Bytes replay(const std::vector<Symbol>& symbols) {
    Bytes out;
    for (const Symbol& s : symbols) {
        if (!s.is_match()) {
            out.push_back(static_cast<uint8_t>(s.litlen));
            continue;
        }
        for (unsigned k = 0; k < s.length(); ++k) out.push_back(out[out.size() - s.position - 1]);
    }
    return out;
}

// A path's cost under per-block prices, the symbols of block j priced by
// prices[j].
double path_cost(const std::vector<Symbol>& symbols, const std::vector<size_t>& counts,
                 const std::vector<mksfx::Prices>& prices) {
    double cost = 0;
    size_t at = 0;
    for (size_t j = 0; j < counts.size(); ++j)
        for (size_t i = 0; i < counts[j]; ++i) {
            const Symbol& s = symbols[at++];
            cost += s.is_match() ? prices[j].length[s.length()] + prices[j].distance(s.position + 1u)
                                 : prices[j].literal[s.litlen];
        }
    return cost;
}

TEST(SeamPaths, SeamsMoveToWhereTheDataChangesWithinTheirWindows) {
    // Three unlike stretches, each block priced by its stretch's bytes but
    // its start placed 2,000 bytes off the stretch's. The seam path holds
    // every block, non-empty, in order, each starting inside its window,
    // stands for the same bytes, and costs no more under the blocks'
    // prices than the blocks parsed one by one where they are (which it
    // can always choose; with no reach, the same up to the rounding of
    // the sums); with reach to spare, it costs less, and the seams fall
    // nearer where the data changes (where the records meet the noise,
    // their matches cost the same in either block: the seam may go either
    // way of it).
    const Bytes data = concat({words(12000, 5), records(12000), fixture::noise(12000, 3)});
    const size_t n = data.size();
    const size_t changes[] = {0, 12000, 24000, n}, starts[] = {0, 10000, 26000, n};
    mksfx::Candidates c;
    mksfx::BtMatchFinder finder(data.data(), n, 65536);
    finder.start_at(0);
    for (size_t i = 0; i < n; ++i) {
        c.first.push_back(static_cast<uint32_t>(c.list.size()));
        finder.search(256, 256, [&](unsigned len, unsigned dist) {
            c.list.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist - 1)});
        });
    }
    c.first.push_back(static_cast<uint32_t>(c.list.size()));
    std::vector<mksfx::SeamBlock> blocks(3);
    std::vector<mksfx::Prices> prices(3);
    for (size_t j = 0; j < 3; ++j) {
        mksfx::guess_prices(data.data() + changes[j], changes[j + 1] - changes[j], 6, &prices[j]);
        blocks[j].start = starts[j];
        blocks[j].prices = prices[j];
    }
    mksfx::PathFinder paths;
    std::vector<Symbol> apart;
    std::vector<size_t> apart_counts;
    for (size_t j = 0; j < 3; ++j) {
        std::vector<Symbol> part = paths.shortest(data.data(), c, starts[j], starts[j + 1], prices[j]);
        apart.insert(apart.end(), part.begin(), part.end());
        apart_counts.push_back(part.size());
    }
    const double apart_cost = path_cost(apart, apart_counts, prices);
    for (size_t reach : {size_t(0), size_t(1), size_t(3000), size_t(3500)}) {
        const std::string what = "reach " + std::to_string(reach);
        blocks[0].reach = 0;
        blocks[1].reach = blocks[2].reach = reach;
        mksfx::SeamPaths seams;
        std::vector<size_t> counts;
        const std::vector<Symbol> path = seams.shortest(data.data(), c, 0, n, blocks, &counts);
        ASSERT_EQ(counts.size(), 3u) << what;
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), size_t(0)), path.size()) << what;
        EXPECT_EQ(replay(path), data) << what;
        size_t at = 0, byte = 0;
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_GT(counts[j], 0u) << what << ", block " << j;
            EXPECT_GE(byte + reach, starts[j]) << what << ", block " << j;
            EXPECT_LE(byte, starts[j] + reach) << what << ", block " << j;
            if (reach >= 3000 && j > 0) {
                auto off = [&](size_t at) { return at > changes[j] ? at - changes[j] : changes[j] - at; };
                EXPECT_LT(off(byte), off(starts[j])) << what << ", block " << j;
            }
            for (size_t i = 0; i < counts[j]; ++i) byte += path[at++].length();
        }
        const double cost = path_cost(path, counts, prices);
        EXPECT_LE(cost, apart_cost + 1e-5 * apart_cost) << what;
        if (reach == 0) { EXPECT_NEAR(cost, apart_cost, 1e-5 * apart_cost) << what; }
        if (reach >= 3000) { EXPECT_LT(cost, apart_cost - 1000) << what; }
    }
}

// Plans and writes each block, checks that each plan's size is what its
// block wrote and that encode_blocks gives the same total and stream, and
// returns the bytes the core extracts from the stream. All of it with codes
// fitted to the data and with codes fitted to header and data (in full and
// in one round), which must never make a block larger and must extract the
// same bytes; *saved, if given, is told the bits the full fit saved.
Bytes write_and_extract(const std::vector<Symbol>& symbols, const std::vector<size_t>& blocks, int method,
                        const std::string& what, size_t* saved = nullptr) {
    Bytes extracted[3];
    size_t total[3] = {0, 0, 0};
    const mksfx::Fit fits[] = {mksfx::Fit::DATA, mksfx::Fit::TOTAL, mksfx::Fit::TOTAL_ONCE};
    for (int k = 0; k < 3; ++k) {
        const mksfx::Fit fit = fits[k];
        const std::string w_what = what + (k == 1 ? ", fitted to header and data" : k == 2 ? ", fitted in one round" : "");
        mksfx::BitWriter w;
        mksfx::BlockPlan plan, plain;
        size_t at = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            size_t before = w.bit_count();
            mksfx::plan_block(symbols.data() + at, blocks[b], method, &plan, fit);
            mksfx::write_block(symbols.data() + at, blocks[b], method, plan, &w);
            EXPECT_EQ(w.bit_count() - before, plan.bits) << w_what << ", block " << b << " of " << blocks.size();
            mksfx::plan_block(symbols.data() + at, blocks[b], method, &plain);
            EXPECT_LE(plan.bits, plain.bits) << w_what << ", block " << b << " of " << blocks.size();
            at += blocks[b];
        }
        EXPECT_EQ(at, symbols.size()) << w_what;
        total[k] = w.bit_count();
        EXPECT_EQ(mksfx::encode_blocks(symbols, blocks, method, nullptr, fit), w.bit_count()) << w_what;
        mksfx::BitWriter whole;
        EXPECT_EQ(mksfx::encode_blocks(symbols, blocks, method, &whole, fit), w.bit_count()) << w_what;
        Bytes stream = w.finish();
        EXPECT_EQ(whole.finish(), stream) << w_what;
        Bytes content = replay(symbols);
        extracted[k] = extract(fixture::packed(method, "DATA.BIN", stream, content), w_what);
    }
    EXPECT_EQ(extracted[1], extracted[0]) << what;
    EXPECT_EQ(extracted[2], extracted[0]) << what;
    if (saved) *saved = total[0] - total[1];
    return extracted[0];
}

TEST(ExactSize, PlannedBitsAreWrittenBitsForEveryMethodAndMode) {
    const std::pair<const char*, Bytes> inputs[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"two bytes", {1, 1}},
        {"run of one byte", Bytes(70000, 'z')},
        {"two-byte pattern", concat({fixture::bytes("ab"), Bytes(5000, 'a')})},
        {"text", words(40000, 6)},
        {"records", records(30000)},
        {"noise", fixture::noise(20000, 7)},
        {"skewed literals", skewed()},
        {"mixed", concat({words(25000, 8), records(25000), fixture::noise(10000, 9), words(25000, 10)})},
    };
    size_t saved_by_method[7] = {0};
    for (const auto& [what, data] : inputs)
        for (int method : {4, 5, 6})
            for (const Mode& mode : kModes) {
                std::string w = std::string(what) + ", method " + std::to_string(method) + ", " + mode.name;
                mksfx::CompressOptions o;
                o.method = method;
                o.parse = mode.parse;
                mksfx::StreamPlan plan = mksfx::plan_stream(data.data(), data.size(), o);
                size_t saved = 0;
                EXPECT_EQ(write_and_extract(plan.symbols, plan.blocks, method, w, &saved), data) << w;
                saved_by_method[method] += saved;
            }
    // Codes fitted to header and data find something to save on each
    // method's blocks.
    for (int method : {4, 5, 6}) EXPECT_GT(saved_by_method[method], 0u) << "method " << method;
}

// A match of position symbol j (0 to 16): its smallest distance, and for
// the method's largest symbol also its farthest.
unsigned near_distance(unsigned j) { return j < 2 ? j + 1 : (1u << (j - 1)) + 1; }

// `count` literals of varied bytes, for later matches to reach back into.
std::vector<Symbol> history(size_t count) {
    std::vector<Symbol> out;
    for (size_t i = 0; i < count; ++i) out.push_back(mksfx::literal(static_cast<uint8_t>(i * 37 ^ i >> 8)));
    return out;
}

struct BlockCase {
    const char* what;
    int method;
    std::vector<Symbol> symbols;
    std::vector<size_t> blocks;
};

// Blocks at the edges of the header's forms, which the parses reach
// seldom or never on their own.
std::vector<BlockCase> block_cases() {
    std::vector<BlockCase> cases;
    for (int method : {4, 6}) {
        const unsigned window = method == 6 ? 65536 : 8192, npos = method == 6 ? 17 : 14;
        // Every position symbol once, the farthest distance too; for method
        // 6 the matches make a block of their own, with no literal in it.
        std::vector<Symbol> all = history(window);
        for (unsigned j = 0; j < npos; ++j) all.push_back(mksfx::match(3 + j, near_distance(j)));
        all.push_back(mksfx::match(256, window));
        std::vector<size_t> blocks = {all.size()};
        if (method == 6) blocks = {65536, all.size() - 65536};
        cases.push_back({"every position symbol", method, all, blocks});
        // Position symbols j used about 1.6^j times: a position code of long
        // lengths, sent with escapes.
        std::vector<Symbol> skew = history(near_distance(npos - 1));
        for (unsigned j = 0; j < npos; ++j)
            for (size_t k = 0; k < static_cast<size_t>(std::pow(1.6, j)); ++k)
                skew.push_back(mksfx::match(3, near_distance(j)));
        cases.push_back({"skewed position symbols", method, skew, {skew.size()}});
    }
    // 65,536 symbols (a count field of 0) of one literal: single-symbol
    // tables, and symbols that cost no bits.
    cases.push_back({"a full block of one literal", 6, std::vector<Symbol>(65536, mksfx::literal('A')), {65536}});
    // A block of one match, repeated: single-symbol literal/length and
    // position tables.
    std::vector<Symbol> repeat = {mksfx::literal('x')};
    repeat.insert(repeat.end(), 1000, mksfx::match(3, 1));
    cases.push_back({"a block of one match", 5, repeat, {1, 1000}});
    // A block per symbol.
    std::vector<Symbol> singles = history(4);
    singles.push_back(mksfx::match(4, 2));
    cases.push_back({"one symbol per block", 6, singles, {1, 1, 1, 1, 1}});
    return cases;
}

TEST(ExactSize, PlannedBitsAreWrittenBitsAtTheHeaderEdges) {
    for (const BlockCase& c : block_cases())
        EXPECT_EQ(write_and_extract(c.symbols, c.blocks, c.method, c.what), replay(c.symbols)) << c.what;
}

// ---------------------------------------------------------------------------
// Round trips through the extractor core.

// Makes the member and returns the bytes the core extracts from it.
Bytes round_trip(const Bytes& content, int method, const Mode& mode, const std::string& what, int* used = nullptr) {
    mksfx::CompressOptions o;
    o.parse = mode.parse;
    mksfx::Member m = mksfx::make_member("DATA.BIN", content, fixture::kTime, fixture::kDate, method, o);
    if (used) *used = m.method;
    return extract({m.header, m.data}, what);
}

TEST(RoundTrip, SizesAroundTheWindowHalvesEveryMethodAndMode) {
    for (size_t size : {1, 2, 3, 300, 32767, 32768, 32769, 65535, 65536, 65537, 98304})
        for (int method : {4, 5, 6})
            for (const Mode& mode : kModes) {
                Bytes content = words(size, static_cast<uint32_t>(size));
                std::string what = std::to_string(size) + " bytes, method " + std::to_string(method) + ", " + mode.name;
                int used = -1;
                EXPECT_EQ(round_trip(content, method, mode, what, &used), content) << what;
                if (size >= 300) { EXPECT_EQ(used, method) << what; }
            }
}

TEST(RoundTrip, ShapesOfData) {
    const std::pair<const char*, Bytes> inputs[] = {
        {"run of one byte", Bytes(65536, 'A')},
        {"run past a half", Bytes(100000, 0)},
        {"records", records(120000)},
        {"mixed", concat({words(60000, 8), records(60000), fixture::noise(30000, 2), words(60000, 9)})},
        {"skewed literals", skewed()},
        {"repeats with nearer repeats inside them", nested_repeats(100000, 4)},
    };
    for (const auto& [what, content] : inputs)
        for (int method : {5, 6})
            for (const Mode& mode : kModes) {
                std::string w = std::string(what) + ", method " + std::to_string(method) + ", " + mode.name;
                int used = -1;
                EXPECT_EQ(round_trip(content, method, mode, w, &used), content) << w;
                EXPECT_EQ(used, method) << w;
            }
}

TEST(RoundTrip, WhatDoesNotShrinkIsStored) {
    int used = -1;
    Bytes noise = fixture::noise(5000, 4);
    EXPECT_EQ(round_trip(noise, 6, kModes[0], "noise", &used), noise);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(round_trip({}, 6, kModes[0], "empty", &used), Bytes());
    EXPECT_EQ(used, 0);
    EXPECT_EQ(round_trip({7}, 6, kModes[0], "one byte", &used), Bytes{7});
    EXPECT_EQ(used, 0);
    Bytes text = words(5000, 1);
    EXPECT_EQ(round_trip(text, 0, kModes[0], "asked to store", &used), text);
    EXPECT_EQ(used, 0);
}

// ---------------------------------------------------------------------------
// The work per byte of --best and --fast on inputs that make searches and
// paths long, against their work on ordinary text (text and records).
// --best: the tree's depth and its cut-off at the longest match bound the
// search; positions inside long matches go unsearched, so that the passes
// weigh few lengths per byte even where every position has a long match.
// --fast (its searches and their candidates): its depth bounds each
// search, and the positions inside a match are entered but not searched.

size_t best_work_per_kilobyte(const Bytes& d) {
    size_t work = 0;
    for (size_t begin = 0; begin < d.size(); begin += 1u << 18) {
        size_t end = std::min(d.size(), begin + (1u << 18));
        work += mksfx::best_parse_region(d.data(), d.size(), begin, end, 6).work;
    }
    return work / (d.size() / 1024);
}

size_t fast_work_per_kilobyte(const Bytes& d) {
    mksfx::FastParser parser(d.size());
    std::vector<Symbol> symbols;
    std::vector<size_t> blocks;
    parser.parse(d.data(), d.size(), 0, 6, 1, nullptr, &symbols, &blocks);
    return parser.work() / (d.size() / 1024);
}

TEST(BoundedWork, NoInputCostsAParseMuchMoreThanText) {
    const size_t size = 1u << 19;
    const Input inputs[] = {
        {"random two-letter text", letters(size, 2, 8)},
        {"random bytes", fixture::noise(size, 9)},
        {"one run", Bytes(size, 0)},
        {"a 1,000-byte period", periodic(size, 1000, 1000000)},
        {"a period with a change every 120 bytes", periodic(size, 60000, 120)},
        {"repeats with nearer repeats inside them", nested_repeats(size, 21)},
    };
    const struct {
        const char* parse;
        size_t (*work_per_kilobyte)(const Bytes&);
        size_t most;  // times text's work
    } parses[] = {{"--best", best_work_per_kilobyte, 6}, {"--fast", fast_work_per_kilobyte, 2}};
    for (const auto& p : parses) {
        const size_t text = p.work_per_kilobyte(concat({words(size / 2, 7), records(size / 2)}));
        for (const Input& in : inputs) {
            size_t work = p.work_per_kilobyte(in.data);
            EXPECT_LE(work, p.most * text) << p.parse << ", " << in.what << ": " << work << " per KB, text " << text;
        }
    }
}

// --fast searches no position inside a match and compares few candidates:
// on every one of these inputs, and on text, at most three units of work a
// byte (a search costing one, each candidate compared past its first four
// bytes one more), where searching every position too would cost up to
// nine (a run).
TEST(BoundedWork, FastCostsAtMostThreeUnitsAByte) {
    const size_t size = 1u << 19;
    const Input inputs[] = {
        {"text and records", concat({words(size / 2, 7), records(size / 2)})},
        {"random two-letter text", letters(size, 2, 8)},
        {"random bytes", fixture::noise(size, 9)},
        {"one run", Bytes(size, 0)},
        {"a 1,000-byte period", periodic(size, 1000, 1000000)},
        {"a period with a change every 120 bytes", periodic(size, 60000, 120)},
    };
    for (const Input& in : inputs) {
        const size_t work = fast_work_per_kilobyte(in.data);
        EXPECT_LE(work, 3u * 1024) << in.what << ": " << work << " per KB";
    }
}

// ---------------------------------------------------------------------------
// The threads share the work, not the outcome.

TEST(Threads, TheBytesDoNotDependOnTheThreadCount) {
    // Several of the default parse's runs of 16 chunks, of --best's regions
    // (its passes cost more per byte) and of --fast's pieces.
    const std::pair<mksfx::Parse, size_t> cases[] = {
        {mksfx::Parse::NORMAL, 2500000}, {mksfx::Parse::BEST, 600000}, {mksfx::Parse::FAST, 2500000}};
    for (const auto& [parse, size] : cases) {
        Bytes data = fixture::varied_data(size, 11);
        mksfx::CompressOptions o;
        o.parse = parse;
        o.threads = 1;
        const Bytes one = mksfx::compress(data.data(), data.size(), o);
        for (unsigned threads : {2u, 3u, 8u}) {
            o.threads = threads;
            EXPECT_EQ(mksfx::compress(data.data(), data.size(), o), one)
                << (parse == mksfx::Parse::BEST ? "--best" : parse == mksfx::Parse::FAST ? "--fast" : "default") << ", "
                << threads << " threads";
        }
    }
}

}  // namespace
