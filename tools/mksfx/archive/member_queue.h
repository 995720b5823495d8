// Members made side by side and written in order: while one member's bytes
// go to the output, the members after it are made on threads of their own,
// their bytes held in memory until their turn, so that the compressor's
// threads go on from one member's last segments to the next member's first
// ones instead of waiting for the output to catch up.
#ifndef MKSFX_ARCHIVE_MEMBER_QUEUE_H
#define MKSFX_ARCHIVE_MEMBER_QUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/byte_streams.h"

namespace mksfx {

class RelaySink;

class MemberQueue {
public:
    // Makes member i into sink, at offsets from the sink's size as make
    // finds it (the output's, or 0 for a member made ahead): false, with
    // *error set, when it fails. turn holds from the member's turn on (its
    // bytes then reach the output): what the member shows of its progress
    // waits for it.
    using Make = std::function<bool(size_t i, ByteSink* sink, const std::atomic<bool>& turn, std::string* error)>;

    // The members' input sizes, and how far ahead they may be made: at most
    // `ahead` members after the one whose turn it is, of at most
    // `ahead_bytes` input bytes together (the first of them whatever its
    // size). Each holds at most HELD_BYTES of its bytes before its turn,
    // then waits. ahead 0: each member is made in its turn, on the calling
    // thread.
    MemberQueue(std::vector<uint64_t> sizes, size_t ahead, uint64_t ahead_bytes, Make make);
    // Gives up the members not taken, and waits for their threads.
    ~MemberQueue();
    MemberQueue(const MemberQueue&) = delete;
    MemberQueue& operator=(const MemberQueue&) = delete;

    // Member i's turn (members are taken in order): the members after it
    // that may be started are, its bytes held so far go to out, then the
    // rest as they are made. False, with *error set, when the member
    // failed or out did; a member's exception reaches the caller here.
    bool take(size_t i, ByteSink* out, std::string* error);

    enum : size_t { HELD_BYTES = 16u << 20 };

private:
    struct Maker;
    void start_ahead(size_t taken);
    void run(Maker* m);

    std::vector<uint64_t> sizes_;
    size_t ahead_;
    uint64_t ahead_bytes_;
    Make make_;
    std::vector<std::unique_ptr<Maker>> makers_;  // one per member started
};

}  // namespace mksfx

#endif
