// The build streamed: the compressor given its input in segments and in
// pieces of any size, members written as their inputs are read (and
// refused when an input changes under them), and the real build/mksfx on
// inputs larger than the memory it may use, against bad inputs, a file
// size limit, a failing allocation, a signal, and at a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/member_queue.h"
#include "archive/member_writer.h"
#include "compress/block_coder.h"
#include "compress/jobs.h"
#include "compress/stream_compressor.h"
#include "core/format_constants.h"
#include "core_host.h"
#include "files/digest.h"
#include "files/inputs.h"
#include "process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_ASAN 1
#endif

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow
// memory: a build with it cannot run under a limit on address space.
#ifdef KIV_ASAN
#define SKIP_UNDER_ADDRESS_LIMIT() GTEST_SKIP() << "built with AddressSanitizer"
#else
#define SKIP_UNDER_ADDRESS_LIMIT() (void)0
#endif

using fixture::Bytes;
using fixture::RunResult;
using fixture::TempDir;

// ---------------------------------------------------------------------------
// The compressor in segments. With segments of 1 MB a few megabytes cross
// several edges; each parse must see across them what it sees in the whole
// input: the window before (history) and the bytes after (lookahead).

const size_t kSmallSegment = 1u << 20;
const size_t kWholeSegment = 64u << 20;  // more than any input here

struct Mode {
    const char* name;
    mksfx::Parse parse;
};
const Mode kModes[] = {{"default", mksfx::Parse::NORMAL}, {"--fast", mksfx::Parse::FAST}, {"--best", mksfx::Parse::BEST}};

mksfx::CompressOptions options(int method, mksfx::Parse parse) {
    mksfx::CompressOptions o;
    o.method = method;
    o.parse = parse;
    return o;
}

// Input with matches across every segment edge: each megabyte ends with a
// stretch of noise that comes again just after the edge, 40,000 bytes
// back, and the rest is the varied data of the decoder tests.
Bytes edgy_data(size_t size, uint32_t seed) {
    Bytes data = fixture::varied_data(size, seed);
    for (size_t edge = kSmallSegment; edge + 30000 < size; edge += kSmallSegment) {
        Bytes noise = fixture::noise(20000, static_cast<uint32_t>(edge));
        std::copy(noise.begin(), noise.end(), data.begin() + static_cast<long>(edge - 30000));
        std::copy(noise.begin(), noise.end(), data.begin() + static_cast<long>(edge + 10000));
    }
    return data;
}

// The stream of a StreamCompressor given data in pieces of the sizes in
// `pieces`, taken in turn.
Bytes stream_in_pieces(const Bytes& data, const mksfx::CompressOptions& o, size_t segment,
                       const std::vector<size_t>& pieces) {
    mksfx::StreamCompressor c(o, data.size(), segment);
    Bytes out;
    size_t at = 0;
    for (size_t k = 0; at < data.size(); ++k) {
        size_t n = std::min(pieces[k % pieces.size()], data.size() - at);
        c.add(data.data() + at, n, &out);
        at += n;
    }
    c.finish(&out);
    return out;
}

// A plan's symbols, to compare: literal/length and position in one word.
std::vector<uint32_t> symbols(const mksfx::StreamPlan& plan) {
    std::vector<uint32_t> out;
    for (const mksfx::Symbol& s : plan.symbols) out.push_back(uint32_t(s.litlen) << 16 | s.position);
    return out;
}

// The bytes that the extractor core makes of the stream.
Bytes extract(int method, const Bytes& stream, const Bytes& content, const std::string& what) {
    fixture::Member m = fixture::packed(method, "DATA.BIN", stream, content);
    EXPECT_EQ(fixture::run_archive(fixture::archive({m})), 0) << what << ": " << memhost::host().console;
    return memhost::host().files["DATA.BIN"].data;
}

TEST(Segments, TheParsesSeeAcrossTheEdges) {
    const Bytes data = edgy_data(2300000, 5);
    for (int method : {4, 6}) {
        const std::string m = "method " + std::to_string(method);
        // The default parse: the same symbols; only the cuts into blocks
        // may differ, at the edges.
        auto o = options(method, mksfx::Parse::NORMAL);
        EXPECT_EQ(symbols(mksfx::plan_stream(data.data(), data.size(), o, kSmallSegment)),
                  symbols(mksfx::plan_stream(data.data(), data.size(), o, kWholeSegment)))
            << m;
        // --best: the same stream, its last block carried across each edge.
        o = options(method, mksfx::Parse::BEST);
        EXPECT_EQ(stream_in_pieces(data, o, kSmallSegment, {data.size()}),
                  stream_in_pieces(data, o, kWholeSegment, {data.size()}))
            << m;
        // --fast takes its lazy matching up afresh at each edge, with the
        // window before it: a cut and a few bytes more at each of the two.
        o = options(method, mksfx::Parse::FAST);
        size_t cut = stream_in_pieces(data, o, kSmallSegment, {data.size()}).size();
        size_t whole = stream_in_pieces(data, o, kWholeSegment, {data.size()}).size();
        EXPECT_LE(cut, whole + 2 * 200) << m;
    }
}

TEST(Segments, PiecesOfAnySizeMakeTheSameStream) {
    const Bytes data = edgy_data(2300000, 6);
    // Pieces smaller than the history and the lookahead, and pieces that
    // fill the compressor's buffer all but a byte.
    const std::vector<std::vector<size_t>> piecings = {{1, 7, 65536 + 3, 4095}, {kSmallSegment - 1, 2}};
    for (int method : {4, 6})
        for (const Mode& mode : kModes) {
            const std::string what = std::string(mode.name) + ", method " + std::to_string(method);
            auto o = options(method, mode.parse);
            const Bytes stream = stream_in_pieces(data, o, kSmallSegment, {data.size()});
            for (const auto& pieces : piecings)
                EXPECT_EQ(stream_in_pieces(data, o, kSmallSegment, pieces), stream)
                    << what << ", pieces of " << pieces[0] << "...";
            // plan_stream plans the blocks that the compressor writes.
            mksfx::StreamPlan plan = mksfx::plan_stream(data.data(), data.size(), o, kSmallSegment);
            mksfx::BitWriter w;
            mksfx::encode_blocks(plan.symbols, plan.blocks, method, &w, plan.fit);
            EXPECT_EQ(w.finish(), stream) << what;
            EXPECT_EQ(extract(method, stream, data, what), data) << what;
        }
}

TEST(Segments, AwkwardEdgesMakeTheSameStreamOnAnyThreads) {
    // On more than one thread the default parse's segments are coded side
    // by side and their bits joined: a last segment of one byte, segments
    // each smaller than a block (a run of zeros, a few thousand symbols a
    // megabyte), a segment a byte short of the whole, two whole segments.
    // Every thread count gives the stream that plan_stream plans.
    Bytes zeros(3 * kSmallSegment + 100, 0);
    for (size_t at = 1000; at + 64 < zeros.size(); at += 200000) {
        Bytes noise = fixture::noise(64, static_cast<uint32_t>(at));
        std::copy(noise.begin(), noise.end(), zeros.begin() + static_cast<long>(at));
    }
    const std::pair<const char*, Bytes> cases[] = {
        {"a last segment of one byte", edgy_data(2 * kSmallSegment + 1, 8)},
        {"segments smaller than a block", zeros},
        {"a segment a byte short", edgy_data(kSmallSegment - 1, 9)},
        {"two whole segments", edgy_data(2 * kSmallSegment, 10)},
    };
    for (const auto& [what, data] : cases)
        for (int method : {4, 6}) {
            auto o = options(method, mksfx::Parse::NORMAL);
            mksfx::StreamPlan plan = mksfx::plan_stream(data.data(), data.size(), o, kSmallSegment);
            mksfx::BitWriter w;
            mksfx::encode_blocks(plan.symbols, plan.blocks, method, &w, plan.fit);
            const Bytes planned = w.finish();
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                o.threads = threads;
                EXPECT_EQ(stream_in_pieces(data, o, kSmallSegment, {data.size()}), planned)
                    << what << ", method " << method << ", " << threads << " threads";
            }
            EXPECT_EQ(extract(method, planned, data, what), data) << what << ", method " << method;
        }
}

TEST(Jobs, AJobThatThrowsEndsTheRunAndTheCallerGetsItsException) {
    // An allocation that fails on a parsing thread must reach main's
    // report of it, not end the process from the thread.
    for (unsigned threads : {1u, 4u}) {
        std::atomic<size_t> done{0};
        EXPECT_THROW(mksfx::run_jobs(64, threads,
                                     [&](size_t j, size_t) {
                                         if (j == 3) throw std::bad_alloc();
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                         ++done;
                                     }),
                     std::bad_alloc)
            << threads << " threads";
        EXPECT_LT(done.load(), 63u) << threads << " threads: the jobs after it are not started";
    }
}

TEST(Jobs, StandingThreadsTakeTheHeaviestTaskFirstAndEqualsInOrder) {
    // Both threads of a pool of two are held by a gate task each while the
    // tasks are queued; then one gate opens, and that thread alone runs the
    // queue in its order. The tasks share their state, so that it lasts
    // as long as the last of them, the other gate, which ends after the
    // test.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool open[2] = {false, false};
        std::vector<int> ran;
    };
    auto state = std::make_shared<State>();
    mksfx::Workers& pool = mksfx::Workers::shared(2);
    for (int g = 0; g < 2; ++g)
        pool.submit(
            [state, g] {
                std::unique_lock<std::mutex> lock(state->mutex);
                ++state->held;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->open[g]; });
            },
            mksfx::Workers::FIRST);
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] { return state->held == 2; });
    const struct {
        int id;
        uint64_t weight;
    } tasks[] = {{1, 5}, {2, 9}, {3, 5}, {4, 0}, {5, mksfx::Workers::FIRST}, {6, 9}, {7, 1u << 20}};
    for (const auto& t : tasks)
        pool.submit(
            [state, id = t.id] {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->ran.push_back(id);
                state->changed.notify_all();
            },
            t.weight);
    state->open[0] = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->ran.size() == std::size(tasks); });
    state->open[1] = true;
    state->changed.notify_all();
    EXPECT_EQ(state->ran, (std::vector<int>{5, 7, 2, 6, 1, 3, 4}));
}

// ---------------------------------------------------------------------------
// Members written from real files. The output is in memory; the input is a
// real file, changed by the test at a chosen moment of the build.

// An InputFile that lets the test change its file after the first read or
// on the rewind for the second pass.
class ChangingFile : public mksfx::InputSource {
public:
    ChangingFile(mksfx::InputFile* file, std::function<void()> after_first_read, std::function<void()> on_rewind)
        : file_(file), after_first_read_(std::move(after_first_read)), on_rewind_(std::move(on_rewind)) {}
    bool read(uint8_t* buf, size_t size, size_t* got, std::string* error) override {
        bool ok = file_->read(buf, size, got, error);
        if (reads_++ == 0 && after_first_read_) after_first_read_();
        return ok;
    }
    bool rewind(std::string* error) override {
        if (on_rewind_) on_rewind_();
        return file_->rewind(error);
    }

private:
    mksfx::InputFile* file_;
    std::function<void()> after_first_read_, on_rewind_;
    size_t reads_ = 0;
};

TEST(Members, AnInputThatChangesWhileItIsReadIsAnError) {
    TempDir dir;
    const std::string path = dir / "input.bin";
    const Bytes noise = fixture::noise(3u << 20, 3);  // stored after all: read twice
    const Bytes text = fixture::varied_data(3u << 20, 4);
    auto resize = [&](off_t size) { return [&path, size] { ASSERT_EQ(::truncate(path.c_str(), size), 0); }; };
    auto overwrite = [&path] {
        Bytes other = fixture::noise(100, 9);
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 2000000), 100);
        ::close(fd);
    };
    struct Case {
        const char* what;
        const Bytes& content;
        int method;
        std::function<void()> after_first_read, on_rewind;
        std::string error;  // "" for none
    };
    const Case cases[] = {
        {"unchanged, compressed", text, 6, nullptr, nullptr, ""},
        {"unchanged, stored after all", noise, 6, nullptr, nullptr, ""},
        {"shrunk, compressed", text, 6, resize(1u << 20), nullptr, path + ": changed size while being read (it has shrunk)"},
        {"grown, compressed", text, 6, resize(4u << 20), nullptr, path + ": changed size while being read (it has grown)"},
        {"grown, stored", text, 0, resize(4u << 20), nullptr, path + ": changed size while being read (it has grown)"},
        {"shrunk before the second pass", noise, 6, nullptr, resize(2u << 20),
         path + ": changed size while being read (it has shrunk)"},
        {"other bytes in the second pass", noise, 6, nullptr, overwrite, path + ": changed while being read"},
    };
    for (const Case& c : cases) {
        fixture::write_file(path, c.content);
        mksfx::InputFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, &error)) << error;
        ChangingFile source(&file, c.after_first_read, c.on_rewind);
        mksfx::MemorySink sink;
        mksfx::MemberHeader h;
        bool ok = mksfx::write_member("INPUT.BIN", 0, 0, file.size(), c.method, {}, &source, &sink, &h, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (ok) {
            // The archive as written, its header patched in place.
            Bytes arc = sink.bytes;
            arc.push_back(0);
            EXPECT_EQ(fixture::run_archive(arc), 0) << c.what;
            EXPECT_EQ(memhost::host().files["INPUT.BIN"].data, c.content) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Members made ahead of their turn, written in order.

// What a fake member i writes: a header of four bytes, then `size` bytes,
// dropped (truncated back to the header) and written once more when
// `again`, as a member stored after all is, then its header patched.
struct FakeMember {
    size_t size;
    bool again;
    std::string error;  // "" for none: else fails after its bytes
    int delay_ms;       // before it ends
};

Bytes fake_body(size_t i, size_t size) {
    Bytes b(size);
    for (size_t k = 0; k < size; ++k) b[k] = static_cast<uint8_t>(i * 31 + k * 7 + (k >> 12));
    return b;
}

bool make_fake(size_t i, const FakeMember& m, mksfx::ByteSink* sink, const std::atomic<bool>& turn, std::string* error) {
    // Offsets from the sink's size, as a member finds it.
    const uint64_t start = sink->size();
    const uint8_t header[4] = {'H', static_cast<uint8_t>('0' + i), 0, 0};
    if (!sink->write(header, 4, error)) return false;
    const Bytes body = fake_body(i, m.size);
    for (int pass = 0; pass < (m.again ? 2 : 1); ++pass) {
        if (pass == 1 && !sink->truncate(start + 4, error)) return false;
        for (size_t at = 0; at < body.size(); at += 1u << 20) {
            size_t n = std::min<size_t>(1u << 20, body.size() - at);
            if (!sink->write(body.data() + at, n, error)) return false;
            // Past what a member may hold it waits for its turn.
            if (sink->size() - start > mksfx::MemberQueue::HELD_BYTES) {
                EXPECT_TRUE(turn.load()) << "member " << i;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m.delay_ms));
    if (!m.error.empty()) {
        *error = m.error;
        return false;
    }
    const uint8_t patched[2] = {'h', static_cast<uint8_t>('0' + i)};
    return sink->write_at(start, patched, 2, error);
}

// The digest that compares an input's two passes: the same however the
// bytes come in pieces, and another for a byte changed anywhere (in a
// whole block of its lanes, at a block's edge, in the bytes after the last
// whole block) or for zeros added at the end.
TEST(Members, TheDigestOfTheBytesDoesNotDependOnTheirPieces) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 13);
    auto digest = [](const std::vector<uint8_t>& b, size_t piece) {
        mksfx::Digest d;
        for (size_t at = 0; at < b.size(); at += piece) d.add(b.data() + at, std::min(piece, b.size() - at));
        return d.value();
    };
    const uint64_t whole = digest(bytes, bytes.size());
    for (size_t piece : {1u, 3u, 8u, 31u, 32u, 33u, 100u}) EXPECT_EQ(digest(bytes, piece), whole) << piece;
    for (size_t at : {0u, 7u, 8u, 31u, 32u, 500u, 991u, 999u}) {
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(digest(changed, bytes.size()), whole) << "byte " << at;
    }
    for (size_t zeros : {1u, 8u, 24u, 32u}) {
        std::vector<uint8_t> longer = bytes;
        longer.resize(bytes.size() + zeros);
        EXPECT_NE(digest(longer, 7), whole) << zeros << " zeros";
    }
}

TEST(MemberQueue, MembersMadeAheadAreWrittenInOrder) {
    // Members that end out of order (the first is the slowest), one larger
    // than a member may hold before its turn, members written twice: the
    // output is each member's bytes, patched, in order, however far ahead
    // they are made.
    const std::vector<FakeMember> members = {{3000, false, "", 40},
                                             {mksfx::MemberQueue::HELD_BYTES + 5000, false, "", 0},
                                             {0, false, "", 0},
                                             {70000, true, "", 0},
                                             {1, false, "", 10},
                                             {mksfx::MemberQueue::HELD_BYTES - 2, true, "", 0},
                                             {5, false, "", 0}};
    Bytes expected = {'S', 'T', 'U', 'B'};
    std::vector<uint64_t> sizes;
    for (size_t i = 0; i < members.size(); ++i) {
        expected.insert(expected.end(), {'h', static_cast<uint8_t>('0' + i), 0, 0});
        Bytes body = fake_body(i, members[i].size);
        expected.insert(expected.end(), body.begin(), body.end());
        sizes.push_back(members[i].size);
    }
    const std::pair<size_t, uint64_t> aheads[] = {{0, 0}, {1, 0}, {3, 1u << 20}, {6, uint64_t(1) << 40}};
    for (const auto& a : aheads) {
        const size_t ahead = a.first;
        const uint64_t bytes = a.second;
        mksfx::MemorySink out;
        out.bytes = {'S', 'T', 'U', 'B'};
        std::atomic<size_t> turn_of{0};  // the member whose turn it is
        auto make = [&](size_t i, mksfx::ByteSink* sink, const std::atomic<bool>& turn, std::string* error) {
            // Started no farther ahead than asked: `ahead` members, of
            // `bytes` together but for the first.
            const size_t now = turn_of;
            EXPECT_LE(i, now + ahead) << "member " << i << ", ahead " << ahead;
            uint64_t between = 0;
            for (size_t j = now + 1; j <= i; ++j) between += sizes[j];
            if (i > now + 1) {
                EXPECT_LE(between, bytes) << "member " << i << ", ahead " << ahead;
            }
            return make_fake(i, members[i], sink, turn, error);
        };
        mksfx::MemberQueue queue(sizes, ahead, bytes, make);
        for (size_t i = 0; i < members.size(); ++i) {
            std::string error;
            turn_of = i;
            ASSERT_TRUE(queue.take(i, &out, &error)) << error;
        }
        EXPECT_TRUE(out.bytes == expected) << "ahead " << ahead << ", " << bytes << " bytes";
    }
}

TEST(MemberQueue, TheFirstFailureInOrderIsReportedAndTheRestGivenUp) {
    // Member 1 fails after member 2 has failed and while member 3 waits
    // for its turn past what it may hold: member 1's error is the one
    // reported, and the queue ends without waiting for turns that will
    // never come. A member that throws passes its exception on in its turn.
    const std::vector<FakeMember> members = {{1000, false, "", 0},
                                             {1000, false, "one failed", 60},
                                             {10, false, "two failed", 0},
                                             {mksfx::MemberQueue::HELD_BYTES + 1, false, "", 0}};
    std::vector<uint64_t> sizes(members.size(), 1000);
    for (size_t ahead : {0u, 3u}) {
        mksfx::MemorySink out;
        std::string error;
        {
            mksfx::MemberQueue queue(sizes, ahead, 1u << 30,
                                     [&](size_t i, mksfx::ByteSink* sink, const std::atomic<bool>& turn, std::string* e) {
                                         return make_fake(i, members[i], sink, turn, e);
                                     });
            ASSERT_TRUE(queue.take(0, &out, &error)) << error;
            EXPECT_FALSE(queue.take(1, &out, &error));
            EXPECT_EQ(error, "one failed") << "ahead " << ahead;
        }
        mksfx::MemberQueue queue(sizes, ahead, 1u << 30,
                                 [&](size_t i, mksfx::ByteSink* sink, const std::atomic<bool>&, std::string* e) {
                                     if (i == 2) throw std::bad_alloc();
                                     const uint8_t byte = static_cast<uint8_t>(i);
                                     return sink->write(&byte, 1, e);
                                 });
        ASSERT_TRUE(queue.take(0, &out, &error)) << error;
        ASSERT_TRUE(queue.take(1, &out, &error)) << error;
        EXPECT_THROW(queue.take(2, &out, &error), std::bad_alloc) << "ahead " << ahead;
    }
}

// ---------------------------------------------------------------------------
// The real build/mksfx.

std::string mksfx_path() { return fixture::build_path("mksfx"); }

RunResult mksfx(std::vector<std::string> args, const std::string& cwd, fixture::RunOptions o = {}) {
    args.insert(args.begin(), mksfx_path());
    o.cwd = cwd;
    o.no_stdin = true;
    return fixture::run_program(args, o);
}

// mksfx under a limit on its address space, in KB.
RunResult mksfx_limited(long kilobytes, std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), {"/bin/bash", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                               mksfx_path()});
    fixture::RunOptions o;
    o.cwd = cwd;
    o.no_stdin = true;
    o.timeout_seconds = 300;
    return fixture::run_program(args, o);
}

// The names in dir, sorted.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A sparse file of `size` bytes, zero but for `blocks` at their offsets.
void write_sparse(const std::string& path, off_t size, const std::vector<std::pair<off_t, Bytes>>& blocks) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : blocks)
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// True when the files hold the same bytes; read in blocks, for large files.
bool same_bytes(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> x(1u << 20), y(1u << 20);
    while (same) {
        size_t n = std::fread(x.data(), 1, x.size(), fa), m = std::fread(y.data(), 1, y.size(), fb);
        same = n == m && std::equal(x.begin(), x.begin() + static_cast<long>(n), y.begin());
        if (n == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

const Bytes kOlder = fixture::bytes("an older OUT.SFX");

// (A directory among the inputs is skipped, not refused: MksfxInputs.)
TEST(Build, BadInputsAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    fixture::write_file(dir / "good.txt", fixture::bytes("good\n"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "subdir").c_str(), 0755), 0);
    write_sparse(dir / "huge.bin", off_t(0x100000000), {});
    const std::pair<std::string, std::string> cases[] = {
        {"fifo", "fifo: not a regular file (a FIFO)"},
        {"/dev/null", "/dev/null: not a regular file (a device)"},
        {"huge.bin", "huge.bin: too large (sizes are kept in 32 bits)"},
        {"missing.txt", "missing.txt: No such file or directory"},
    };
    for (const auto& [input, message] : cases) {
        fixture::write_file(dir / "OUT.SFX", kOlder);
        fixture::RunOptions o;
        o.timeout_seconds = 10;  // a FIFO opened to be read waits for a writer
        RunResult r = mksfx({"-o", "OUT.SFX", "good.txt", input}, dir.path(), o);
        EXPECT_EQ(r.exit_code, 1) << input;
        EXPECT_EQ(r.err, "mksfx: " + message + "\n") << input;
        EXPECT_EQ(r.out, "") << input;
        EXPECT_EQ(fixture::read_file(dir / "OUT.SFX"), kOlder) << input;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "fifo", "good.txt", "huge.bin", "subdir"}))
            << input;
    }
}

TEST(Build, AFileSizeLimitIsAWriteError) {
    // SIGXFSZ left to its default, which ends the process, as a shell has
    // it. Stored and compressed, past the limit in a member's data and in
    // the stub.
    TempDir dir;
    fixture::write_file(dir / "noise.bin", fixture::noise(1u << 20, 5));
    fixture::write_file(dir / "text.bin", fixture::varied_data(4u << 20, 6));
    const std::pair<std::vector<std::string>, long> cases[] = {
        {{"-m", "0", "noise.bin"}, 200000},
        {{"noise.bin"}, 200000},
        {{"text.bin"}, 200000},
        {{"text.bin"}, 4096},
    };
    for (const auto& [args, limit] : cases) {
        std::string what = args[0] + ", limit " + std::to_string(limit);
        fixture::write_file(dir / "OUT.SFX", kOlder);
        fixture::RunOptions o;
        o.file_size_limit = limit;
        o.sigxfsz_default = true;
        std::vector<std::string> argv = {"-o", "OUT.SFX"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = mksfx(argv, dir.path(), o);
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.exit_code, 1) << what;
        EXPECT_EQ(r.err, "mksfx: OUT.SFX: write: File too large\n") << what;
        EXPECT_EQ(fixture::read_file(dir / "OUT.SFX"), kOlder) << what;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "noise.bin", "text.bin"})) << what;
    }
}

TEST(Build, AnAllocationThatFailsIsOutOfMemory) {
    // 12 MB of address space: enough to start and make the output, not to
    // compress a segment of 8 MB.
    SKIP_UNDER_ADDRESS_LIMIT();
    TempDir dir;
    fixture::write_file(dir / "text.bin", fixture::varied_data(9u << 20, 7));
    for (const std::string mode : {"-m6", "--best"}) {
        fixture::write_file(dir / "OUT.SFX", kOlder);
        RunResult r = mksfx_limited(12 * 1024, {mode, "-o", "OUT.SFX", "text.bin"}, dir.path());
        EXPECT_EQ(r.signal, 0) << mode;
        EXPECT_EQ(r.exit_code, 1) << mode;
        EXPECT_EQ(r.err, "mksfx: out of memory\n") << mode;
        EXPECT_EQ(fixture::read_file(dir / "OUT.SFX"), kOlder) << mode;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "text.bin"})) << mode;
    }
}

TEST(Build, MemoryDoesNotGrowWithTheInput) {
    // 320 MB, mostly zeros, under 192 MB of address space: reading the
    // input whole would not fit. Each 8 MB segment's edge has noise before
    // it that comes again after it, so that the member stays small only if
    // the window reaches across the edges. The members are extracted by
    // the real stub and compared.
    SKIP_UNDER_ADDRESS_LIMIT();
    TempDir dir;
    const off_t size = off_t(320) << 20;
    std::vector<std::pair<off_t, Bytes>> blocks;
    for (off_t edge = off_t(8) << 20; edge < size; edge += off_t(8) << 20) {
        Bytes noise = fixture::noise(20000, static_cast<uint32_t>(edge >> 20));
        blocks.push_back({edge - 30000, noise});
        blocks.push_back({edge + 10000, noise});
    }
    write_sparse(dir / "big.bin", size, blocks);
    const size_t noise_bytes = 20000 * (blocks.size() / 2);
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    const std::pair<std::string, size_t> cases[] = {
        {"-m0", size_t(size)}, {"-m6", noise_bytes + noise_bytes / 10}, {"--fast", noise_bytes + noise_bytes / 10}};
    for (const auto& [mode, most] : cases) {
        RunResult r = mksfx_limited(192 * 1024, {"-q", mode, "-o", "BIG.SFX", "big.bin"}, dir.path());
        ASSERT_EQ(r.exit_code, 0) << mode << ": " << r.err;
        struct stat st;
        ASSERT_EQ(::stat((dir / "BIG.SFX").c_str(), &st), 0);
        EXPECT_LE(static_cast<size_t>(st.st_size), most + 65536) << mode;
        fixture::RunOptions o;
        o.cwd = dir / "out";
        o.no_stdin = true;
        o.timeout_seconds = 300;
        r = fixture::run_program({dir / "BIG.SFX"}, o);
        EXPECT_EQ(r.exit_code, 0) << mode << ": " << r.out;
        EXPECT_TRUE(same_bytes(dir / "big.bin", dir / "out/big.bin")) << mode;
        ::unlink((dir / "out/big.bin").c_str());
        ::unlink((dir / "BIG.SFX").c_str());
    }
}

TEST(Build, MembersMadeAheadStayWithinTheMemory) {
    // Four members of 40 MB, mostly zeros, noise before each 8 MB edge
    // coming again after it, on eight threads under 192 MB of address
    // space: the members made ahead hold what they make, not what they
    // might. Extracted by the real stub and compared.
    SKIP_UNDER_ADDRESS_LIMIT();
    TempDir dir;
    const off_t size = off_t(40) << 20;
    std::vector<std::string> args = {"-q", "-j", "8", "-o", "BIG.SFX"};
    for (int k = 0; k < 4; ++k) {
        std::vector<std::pair<off_t, Bytes>> blocks;
        for (off_t edge = off_t(8) << 20; edge < size; edge += off_t(8) << 20) {
            Bytes noise = fixture::noise(20000, static_cast<uint32_t>(k * 64 + (edge >> 20)));
            blocks.push_back({edge - 30000, noise});
            blocks.push_back({edge + 10000, noise});
        }
        const std::string name = "big" + std::to_string(k);
        write_sparse(dir / name, size, blocks);
        args.push_back(name);
    }
    RunResult r = mksfx_limited(192 * 1024, args, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    fixture::RunOptions o;
    o.cwd = dir / "out";
    o.no_stdin = true;
    o.timeout_seconds = 300;
    r = fixture::run_program({dir / "BIG.SFX"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (int k = 0; k < 4; ++k) {
        const std::string name = "big" + std::to_string(k);
        EXPECT_TRUE(same_bytes(dir / name, dir / ("out/" + name))) << name;
    }
}

TEST(Build, FastFilesPassTestAndTheStubForEveryMethodAndAnyThreads) {
    // --fast's parse at its edges: members too small to search, runs, a
    // period longer than the lazy matching looks ahead, noise of more
    // literals than a block holds, and text across a segment's 8 MB. Made
    // on one thread and on three, the same bytes; `mksfx test` passes
    // them, and the real stub extracts them.
    TempDir dir;
    Bytes period = fixture::noise(3000, 8), long_period;
    while (long_period.size() < 400000) long_period.insert(long_period.end(), period.begin(), period.end());
    const std::pair<std::string, Bytes> inputs[] = {
        {"empty", {}},
        {"one", {42}},
        {"run", Bytes(300000, 'r')},
        {"period", long_period},
        {"noise", fixture::noise(150000, 9)},
        {"text", fixture::varied_data((8u << 20) + 300000, 10)},
    };
    std::vector<std::string> names;
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
    for (const auto& [name, content] : inputs) {
        fixture::write_file(dir / ("in/" + name), content);
        names.push_back("in/" + name);
    }
    for (const std::string method : {"4", "5", "6"}) {
        SCOPED_TRACE("method " + method);
        for (const std::string threads : {"1", "3"}) {
            std::vector<std::string> args = {"-q", "--fast", "-m", method, "-j", threads,
                                             "-o", "j" + threads + "/F.SFX"};
            args.insert(args.end(), names.begin(), names.end());
            ASSERT_EQ(::mkdir((dir / ("j" + threads)).c_str(), 0755), 0);
            RunResult r = mksfx(args, dir.path());
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
        EXPECT_TRUE(same_bytes(dir / "j1/F.SFX", dir / "j3/F.SFX"));
        RunResult r = mksfx({"test", "-q", "j1/F.SFX"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        fixture::RunOptions o;
        o.cwd = dir / "j1";
        o.no_stdin = true;
        r = fixture::run_program({dir / "j1/F.SFX"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        for (const auto& [name, content] : inputs) EXPECT_EQ(fixture::read_file(dir / ("j1/" + name)), content) << name;
        std::filesystem::remove_all(dir / "j1");
        std::filesystem::remove_all(dir / "j3");
    }
}

TEST(Build, MembersMadeAheadPassTestAndTheStubOnAnyThreads) {
    // The default parse on more than one thread makes the next members
    // while one is written: members too small to search, a member stored
    // after all that holds more than a member may before its turn (and is
    // read twice meanwhile), a member whose last segment is one byte, many
    // small ones. Made on one thread and on three, the same bytes; `mksfx
    // test` passes them, and the real stub extracts them.
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"text", fixture::varied_data(3u << 20, 21)},
        {"noise", fixture::noise(mksfx::MemberQueue::HELD_BYTES + 65536, 22)},
        {"empty", {}},
        {"one", {7}},
        {"big", fixture::varied_data((8u << 20) + 1, 23)},
    };
    for (size_t k = 0; k < 8; ++k)
        inputs.push_back({"small" + std::to_string(k), fixture::varied_data(1000 + 37000 * k, 30 + uint32_t(k))});
    std::vector<std::string> names;
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
    for (const auto& [name, content] : inputs) {
        fixture::write_file(dir / ("in/" + name), content);
        names.push_back("in/" + name);
    }
    for (const std::string threads : {"1", "3"}) {
        std::vector<std::string> args = {"-q", "-j", threads, "-o", "j" + threads + "/F.SFX"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(::mkdir((dir / ("j" + threads)).c_str(), 0755), 0);
        RunResult r = mksfx(args, dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_TRUE(same_bytes(dir / "j1/F.SFX", dir / "j3/F.SFX"));
    RunResult r = mksfx({"list", "j3/F.SFX"}, dir.path());
    EXPECT_NE(r.out.find("noise         -kv0-"), std::string::npos) << r.out;
    r = mksfx({"test", "-q", "j3/F.SFX"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    fixture::RunOptions o;
    o.cwd = dir / "j3";
    o.no_stdin = true;
    r = fixture::run_program({dir / "j3/F.SFX"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const auto& [name, content] : inputs) EXPECT_TRUE(fixture::read_file(dir / ("j3/" + name)) == content) << name;
}

// The signals that end mksfx's writers, as its manual page lists them.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// mksfx started with standard error on a terminal, not waited for.
class Started {
public:
    // ignore_hangup: started as nohup starts it, with SIGHUP ignored.
    explicit Started(const std::vector<std::string>& args, const std::string& cwd, bool ignore_hangup = false) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(slave_, 2);
            ::close(master_), ::close(slave_);
            if (::chdir(cwd.c_str()) != 0) _exit(126);
            // The ending signals at their defaults, whatever the test runner
            // left them at, and no core file for SIGQUIT to leave behind.
            struct rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            for (int sig : kEndingSignals) ::signal(sig, SIG_DFL);
            if (ignore_hangup) ::signal(SIGHUP, SIG_IGN);
            std::vector<char*> argv;
            std::string path = mksfx_path();
            argv.push_back(path.data());
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(slave_);
        slave_ = -1;
    }
    ~Started() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    pid_t pid() const { return pid_; }

    // The terminal's output until the program ends (at most 120 s), and
    // its wait status.
    int finish(std::string* output) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) break;  // the slave side closed: the program ended
                output->append(buf, static_cast<size_t>(n));
            }
            if (std::chrono::steady_clock::now() > deadline) break;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

TEST(Build, TheProgressLineIsDrawnWhenItsFigureChanges) {
    // 64 MB: a thousand chunks of the parse and 64 blocks read to store.
    TempDir dir;
    write_sparse(dir / "big.bin", off_t(64) << 20, {{off_t(5) << 20, fixture::noise(300000, 1)}});
    for (const std::string mode : {"-m6", "-m0"}) {
        Started run({mode, "-o", "BIG.SFX", "big.bin"}, dir.path());
        std::string tty;
        int status = run.finish(&tty);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode;
        // "\rmksfx: big.bin  NN%" each time, then "\r\033[K" to clear it.
        const std::string clear = "\r\033[K";
        ASSERT_GE(tty.size(), clear.size()) << mode;
        EXPECT_EQ(tty.substr(tty.size() - clear.size()), clear) << mode;
        std::vector<int> shown;
        for (size_t at = tty.find("\rmksfx: big.bin "); at != std::string::npos;
             at = tty.find("\rmksfx: big.bin ", at + 1)) {
            std::string figure = tty.substr(at + 16, 4);
            EXPECT_EQ(figure.back(), '%') << mode << ": " << figure;
            shown.push_back(std::stoi(figure));
        }
        ASSERT_FALSE(shown.empty()) << mode;
        for (size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k - 1], shown[k]) << mode << ", draw " << k;
        EXPECT_EQ(shown.back(), 100) << mode;
    }
}

// Whether a third name (the build's temporary file, beside OUT.SFX and its
// input) appears in dir within 10 s.
bool third_name_appears(const std::string& dir) {
    for (int i = 0; i < 2000; ++i) {
        if (names_in(dir).size() > 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each signal that ends a writer (an interrupt, a kill, a hang-up, a quit,
// a write to a pipe with no reader) removes the temporary file and ends
// the build by itself; the older OUT.SFX stays as it was.
TEST(Build, TheProgressLinesOfMembersMadeAheadComeInTurn) {
    // Three members of 4 MB or more, the second and third made while the
    // first is written: each one's line is drawn only in its turn (none
    // for a member done before it), its figures rising to 100, and cleared
    // before the next one's.
    TempDir dir;
    const std::pair<std::string, off_t> members[] = {{"one.bin", 24}, {"two.bin", 16}, {"three.bin", 12}};
    std::vector<std::string> args = {"-m6", "-j", "4", "-o", "OUT.SFX"};
    for (const auto& [name, megabytes] : members) {
        write_sparse(dir / name, megabytes << 20, {{off_t(3) << 20, fixture::noise(200000, uint32_t(megabytes))}});
        args.push_back(name);
    }
    Started run(args, dir.path());
    std::string tty;
    int status = run.finish(&tty);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The draws in order: which member, and its figure.
    std::vector<std::pair<size_t, int>> draws;
    for (size_t at = tty.find("\rmksfx: "); at != std::string::npos; at = tty.find("\rmksfx: ", at + 1)) {
        size_t end = tty.find('%', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = tty.substr(at + 8, end - at - 8);  // "NAME  NN"
        size_t m = 0;
        while (m < 3 && line.rfind(members[m].first + " ", 0) != 0) ++m;
        ASSERT_LT(m, 3u) << line;
        draws.push_back({m, std::stoi(line.substr(members[m].first.size()))});
    }
    ASSERT_FALSE(draws.empty());
    for (size_t k = 1; k < draws.size(); ++k) {
        const auto& [before, shown_before] = draws[k - 1];
        const auto& [now, shown] = draws[k];
        ASSERT_LE(before, now) << "draw " << k << ": member " << now << " after member " << before;
        if (before == now) {
            EXPECT_LT(shown_before, shown) << "draw " << k;
        } else {
            EXPECT_EQ(shown_before, 100) << "member " << before << " left before 100";
            // Cleared before the next member's line.
            const size_t next = tty.find("\rmksfx: " + members[now].first);
            EXPECT_NE(tty.rfind("\r\033[K", next), std::string::npos);
        }
    }
    EXPECT_EQ(draws.front().first, 0u);
    EXPECT_EQ(draws.back().second, 100);
    const std::string clear = "\r\033[K";
    ASSERT_GE(tty.size(), clear.size());
    EXPECT_EQ(tty.substr(tty.size() - clear.size()), clear);
}

TEST(Build, ASignalRemovesTheTemporaryFile) {
    TempDir dir;
    write_sparse(dir / "big.bin", off_t(1) << 30, {{off_t(1) << 20, fixture::noise(100000, 2)}});
    for (int sig : kEndingSignals) {
        fixture::write_file(dir / "OUT.SFX", kOlder);
        Started run({"-q", "-o", "OUT.SFX", "big.bin"}, dir.path());
        // Signalled once its temporary file is there.
        ASSERT_TRUE(third_name_appears(dir.path())) << sig;
        ::kill(run.pid(), sig);
        std::string tty;
        int status = run.finish(&tty);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_EQ(fixture::read_file(dir / "OUT.SFX"), kOlder) << sig;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "big.bin"})) << sig;
    }
}

// What comes to stand at OUT while the build runs is left as it is: where
// OUT was free, a FIFO put there meanwhile (the rename replaces nothing);
// where a regular file stood, a symbolic link put in its place (looked at
// again just before the rename), and the file it points to. The build
// fails with no temporary file left.
TEST(Build, WhatTakesTheOutputsPlaceMeanwhileIsLeftAlone) {
    TempDir dir;
    write_sparse(dir / "big.bin", off_t(1) << 28, {{off_t(1) << 20, fixture::noise(100000, 2)}});
    fixture::write_file(dir / "older", kOlder);
    const std::string out = dir / "OUT.SFX";
    struct Case {
        bool out_there;  // a regular file at OUT when the build starts
        std::function<int()> put;
        std::string message;  // after "mksfx: OUT.SFX: not replaced: "
    };
    const std::vector<Case> cases = {
        {false, [&] { return ::mkfifo(out.c_str(), 0644); },
         "it was free when the build began, and is now a FIFO"},
        {true, [&] { return ::unlink(out.c_str()) || ::symlink("older", out.c_str()); },
         "it was a regular file when the build began, and is now a symbolic link to older"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ::unlink(out.c_str());
        if (c.out_there) fixture::write_file(out, kOlder);
        Started run({"-o", "OUT.SFX", "big.bin"}, dir.path());
        bool begun = false;  // the temporary file is there, named as the hosts name theirs
        for (int i = 0; i < 2000 && !begun; ++i) {
            for (const std::string& name : names_in(dir.path())) begun = begun || name.rfind(KIV_TEMP_PREFIX, 0) == 0;
            if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(begun);
        ASSERT_EQ(c.put(), 0);
        std::string tty;
        int status = run.finish(&tty);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(tty.find("mksfx: OUT.SFX: not replaced: " + c.message + "\r\n"), std::string::npos) << tty;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "big.bin", "older"}));
        EXPECT_EQ(fixture::read_file(dir / "older"), kOlder);
        struct stat st;
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        EXPECT_EQ(c.out_there ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
    }
}

// A signal that the build was started to ignore (SIGHUP under nohup) does
// not end it: the file is made as if none had come.
TEST(Build, AnIgnoredHangupDoesNotEndTheBuild) {
    TempDir dir;
    write_sparse(dir / "big.bin", off_t(1) << 28, {{off_t(1) << 20, fixture::noise(100000, 2)}});
    fixture::write_file(dir / "OUT.SFX", kOlder);
    Started run({"-q", "-o", "OUT.SFX", "big.bin"}, dir.path(), true);
    ASSERT_TRUE(third_name_appears(dir.path()));
    ::kill(run.pid(), SIGHUP);
    std::string tty;
    int status = run.finish(&tty);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << tty;
    EXPECT_NE(fixture::read_file(dir / "OUT.SFX"), kOlder);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"OUT.SFX", "big.bin"}));
}

}  // namespace
