// Prices and paths: the statistics of a parse turned into bits per symbol,
// and the cheapest path over a stretch's candidate matches under them.
#include "compress/parse/path_finder.h"

#include <algorithm>
#include <cmath>

#include "compress/parse/path_step.h"

namespace mksfx {

void set_prices(const Symbol* symbols, size_t count, int method, Prices* prices) {
    uint32_t litlen[LITLEN_SYMBOLS] = {0}, pos[MAX_POS_SYMBOLS] = {0};
    count_symbols(symbols, count, litlen, pos);
    double ll[LITLEN_SYMBOLS], ps[MAX_POS_SYMBOLS];
    std::copy(std::begin(litlen), std::end(litlen), ll);
    std::copy(std::begin(pos), std::end(pos), ps);
    share_prices(ll, ps, method, prices);
}

void share_prices(const double* litlen, const double* position, int method, Prices* prices) {
    const unsigned npos = pos_symbols(method);
    auto fill = [](const double* freq, unsigned n, float* out) {
        double total = 0;
        for (unsigned s = 0; s < n; ++s) total += freq[s];
        double unseen = std::log2(total + 2) + 1;
        for (unsigned s = 0; s < n; ++s)
            out[s] = static_cast<float>(freq[s] > 0 ? std::log2(total / freq[s]) : unseen);
    };
    float ll[LITLEN_SYMBOLS], ps[MAX_POS_SYMBOLS];
    fill(litlen, LITLEN_SYMBOLS, ll);
    fill(position, npos, ps);
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s) prices->literal[s] = ll[s];
    std::fill(std::begin(prices->length), std::end(prices->length), 1e30f);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = ll[length_symbol(static_cast<uint16_t>(len))];
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < npos ? ps[j] + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

void extrapolated_counts(const uint32_t* now, const uint32_t* before, unsigned n, double* out) {
    for (unsigned s = 0; s < n; ++s)
        out[s] = now[s] == 0 ? 0 : std::max(0.5, now[s] + 0.5 * (double(now[s]) - double(before[s])));
}

// Literals at their share of the stretch's bytes plus a bit (they share
// their code with the lengths), lengths from 5 bits for the shortest to 11
// for the longest, position symbols at 4 bits.
void guess_prices(const uint8_t* data, size_t size, int method, Prices* prices) {
    const unsigned npos = pos_symbols(method);
    uint32_t freq[LITERAL_SYMBOLS] = {0};
    for (size_t i = 0; i < size; ++i) ++freq[data[i]];
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s)
        prices->literal[s] = static_cast<float>(std::log2((size + 256.0) / (freq[s] + 1.0)) + 1);
    std::fill(std::begin(prices->length), std::end(prices->length), 1e30f);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = static_cast<float>(5 + 0.75 * std::log2(double(len - 2)));
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < npos ? 4.f + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

// The path is found backwards: cost_[k] is the cheapest way from byte k to
// the end, the minimum over the step from k (best_step: a literal, or a
// candidate at one of its lengths) plus the cost from where the step lands.
std::vector<Symbol> PathFinder::shortest(const uint8_t* data, const Candidates& c, size_t from, size_t to,
                                         const Prices& prices) {
    const size_t n = to - from;
    // Room past the end for the last vector's lanes: they read costs there
    // and must lose. Every cost before it is written before it is read.
    cost_.resize(n + 1 + 4);
    std::fill(cost_.begin() + static_cast<long>(n), cost_.end(), 1e30f);
    step_.resize(n + 1);
    cost_[n] = 0;
    weighed_ += n;
    const uint8_t* bytes = data + c.begin + from;
    const uint32_t* first = c.first.data() + from;
    const float* cost = cost_.data();
    // The cost from the position after, kept in a register: reading it
    // back from cost_ would add a store's round trip to every position.
    float after_this = 0;
    for (size_t k = n; k-- > 0;) {
        unsigned room = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, n - k));
        Symbol step;
        float best = best_step(bytes, first, c, prices, cost, after_this, k, room, &step, &weighed_);
        cost_[k] = best;
        after_this = best;
        step_[k] = step;
    }
    size_t steps = 0;
    for (size_t k = 0; k < n; k += step_[k].length()) ++steps;
    std::vector<Symbol> out(steps);
    steps = 0;
    for (size_t k = 0; k < n; k += step_[k].length()) out[steps++] = step_[k];
    return out;
}

std::vector<Symbol> PathFinder::greedy(const uint8_t* data, const Candidates& c, size_t from, size_t to) {
    const size_t n = to - from;
    const uint8_t* bytes = data + c.begin + from;
    const uint32_t* first = c.first.data() + from;
    auto longest = [&](size_t k) -> const Candidate* {
        return k < n && first[k] < first[k + 1] ? &c.list[first[k + 1] - 1] : nullptr;
    };
    std::vector<Symbol> out;
    out.reserve(n / 3 + 16);
    for (size_t k = 0; k < n;) {
        const Candidate* here = longest(k);
        const Candidate* next = longest(k + 1);
        unsigned len = here ? static_cast<unsigned>(std::min<size_t>(here->length, n - k)) : 0;
        if (len >= MIN_MATCH && !(next && next->length > len)) {
            out.push_back({length_symbol(static_cast<uint16_t>(len)), here->position});
            k += len;
        } else {
            out.push_back(literal(bytes[k++]));
        }
    }
    return out;
}

}  // namespace mksfx
