// Where a build's bytes come from and go to: an input read from its start
// (once more when a member is stored after all), and the output appended to
// and patched in place. The files implement both (files/); bytes in memory
// serve the members that tests make.
#ifndef MKSFX_ARCHIVE_BYTE_STREAMS_H
#define MKSFX_ARCHIVE_BYTE_STREAMS_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "bytes.h"

namespace mksfx {

class InputSource {
public:
    virtual ~InputSource() = default;
    // Reads up to size bytes into buf; *got is 0 at the end. False, with
    // *error set, when the bytes cannot be read.
    virtual bool read(uint8_t* buf, size_t size, size_t* got, std::string* error) = 0;
    // Goes back to the first byte. False, with *error set, when it cannot.
    virtual bool rewind(std::string* error) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Appends size bytes. False, with *error set, when it cannot.
    virtual bool write(const uint8_t* data, size_t size, std::string* error) = 0;
    // Writes size bytes over those at offset, before the end.
    virtual bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string* error) = 0;
    // Drops the bytes from offset on.
    virtual bool truncate(uint64_t offset, std::string* error) = 0;
    // The bytes written so far.
    virtual uint64_t size() const = 0;
};

class MemorySource : public InputSource {
public:
    explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
    bool read(uint8_t* buf, size_t size, size_t* got, std::string*) override {
        *got = std::min(size, bytes_.size() - at_);
        std::copy(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + *got), buf);
        at_ += *got;
        return true;
    }
    bool rewind(std::string*) override {
        at_ = 0;
        return true;
    }

private:
    const Bytes& bytes_;
    size_t at_ = 0;
};

class MemorySink : public ByteSink {
public:
    Bytes bytes;
    bool write(const uint8_t* data, size_t size, std::string*) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string*) override {
        std::copy(data, data + size, bytes.begin() + static_cast<long>(offset));
        return true;
    }
    bool truncate(uint64_t offset, std::string*) override {
        bytes.resize(static_cast<size_t>(offset));
        return true;
    }
    uint64_t size() const override { return bytes.size(); }
};

}  // namespace mksfx

#endif
