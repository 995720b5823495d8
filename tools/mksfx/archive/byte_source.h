// A file's bytes read at 64-bit offsets, from an open descriptor or from
// memory: how the reading side of mksfx looks at a file it is given. Only
// what is asked for is read (a header, a field), never the whole file, and
// every range is checked against the file's size first, without overflow,
// since the offsets come from the file itself.
#ifndef MKSFX_ARCHIVE_BYTE_SOURCE_H
#define MKSFX_ARCHIVE_BYTE_SOURCE_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"

namespace mksfx {

struct ByteSource {
    int fd = -1;                     // read with pread when >= 0
    const uint8_t* data = nullptr;   // otherwise these bytes
    uint64_t size = 0;
    mutable std::string read_error;  // why the last failed read failed, when it was not the range

    static ByteSource of(const Bytes& bytes) {
        ByteSource s;
        s.data = bytes.data();
        s.size = bytes.size();
        return s;
    }

    // True when the n bytes at `at` lie inside the file.
    bool holds(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }

    // Reads the n bytes at `at` into buf. False when they do not lie inside
    // the file (read_error empty) or the read fails or comes short, as when
    // the file shrinks under us (read_error says how).
    bool read(uint64_t at, void* buf, size_t n) const {
        read_error.clear();
        if (!holds(at, n)) return false;
        if (fd < 0) {
            if (n != 0) std::memcpy(buf, data + at, n);
            return true;
        }
        uint8_t* out = static_cast<uint8_t*>(buf);
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                read_error = got < 0 ? std::string("read error: ") + std::strerror(errno) : "the file shrank while it was read";
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // The offset of the first `pattern` in the first `limit` bytes that has
    // `after` more bytes behind it before `limit`, read in chunks so that a
    // stub of any size is searched in constant memory. False when there is
    // none, or a read fails (read_error then says why).
    bool find(uint64_t limit, const char* pattern, size_t after, uint64_t* found) const {
        const size_t m = std::strlen(pattern), w = m + after;
        static const size_t kChunk = 1 << 16;
        std::vector<uint8_t> buf(kChunk);
        for (uint64_t start = 0; start + w <= limit;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - start));
            if (!read(start, buf.data(), n)) return false;
            for (size_t i = 0; i + w <= n; ++i)
                if (buf[i] == static_cast<uint8_t>(pattern[0]) && std::memcmp(&buf[i], pattern, m) == 0) {
                    *found = start + i;
                    return true;
                }
            if (start + n == limit) break;
            start += n - (w - 1);  // the next chunk repeats the last w - 1 bytes
        }
        return false;
    }
};

}  // namespace mksfx

#endif
