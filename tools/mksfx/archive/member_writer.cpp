// Members written as their inputs are read, in bounded memory.
#include "archive/member_writer.h"

#include <algorithm>

#include "archive/crc16.h"

namespace mksfx {

// The size of the pieces an input is read in.
enum : size_t { READ_BLOCK = 1u << 20 };

// Streams one archive member from a source to a sink in 1 MiB pieces and needs no size or checksum
// in advance. write_member puts down a provisional header, tries compression, falls back to a
// second, stored pass when that gains nothing, and finally overwrites the header in place. The
// sink must therefore support truncation and writing at an offset, and the source rewinding.
// make_member runs the same path over memory and splits the result into header and data.
bool write_member(const std::string& name, uint16_t time, uint16_t date, uint64_t size, int method,
                  const CompressOptions& options, InputSource* source, ByteSink* sink, MemberHeader* header,
                  std::string* error) {
    MemberHeader& h = *header;
    h = MemberHeader();
    h.method_id = method_id(0);
    h.original_size = static_cast<uint32_t>(size);
    h.time = time;
    h.date = date;
    h.attribute = 0x20;
    h.level = 0;
    h.name = name;
    // The header goes first with the sizes and the CRC still unknown; its
    // length does not depend on them.
    const uint64_t start = sink->size();
    Bytes encoded = h.encode();
    if (!sink->write(encoded.data(), encoded.size(), error)) return false;
    const uint64_t data_start = sink->size();
    // At least one byte, so that an empty input still gets a real buffer to read into; a 300-byte
    // input gets 300 bytes.
    Bytes block(static_cast<size_t>(std::min<uint64_t>(READ_BLOCK, std::max<uint64_t>(size, 1))));
    size_t got;
    uint16_t crc = 0;
    bool packed = false;
    if (method != 0 && size > 0) {
        CompressOptions o = options;
        o.method = method;
        StreamCompressor compressor(o, size);
        Bytes out;
        uint64_t written = 0;
        bool shrinks = true;
        // Once the stream is as long as the input, it cannot pay.
        auto put = [&]() {
            // The piece that brings the total up to size is counted but not written: for 1000
            // bytes of input, reaching 1000 ends the attempt.
            written += out.size();
            shrinks = written < size;
            bool ok = !shrinks || sink->write(out.data(), out.size(), error);
            out.clear();
            return ok;
        };
        // The read that returns nothing still goes through the loop, since finish may release
        // output that decides whether the member shrank.
        do {
            if (!source->read(block.data(), block.size(), &got, error)) return false;
            crc = crc16(block.data(), got, crc);
            if (got > 0) compressor.add(block.data(), got, &out);
            else compressor.finish(&out);
            if (!put()) return false;
        } while (got > 0 && shrinks);
        if (shrinks) {
            packed = true;
            h.method_id = method_id(method);
            // Both passes need a clean start: the sink cut back to just after the header, the
            // source at its first byte.
            h.packed_size = static_cast<uint32_t>(written);
        } else if (!sink->truncate(data_start, error) || !source->rewind(error)) {
            return false;
        }
    }
    if (!packed) {
        // An abandoned attempt leaves a CRC of only the part it read.
        crc = 0;
        uint64_t stored = 0;
        do {
            if (!source->read(block.data(), block.size(), &got, error)) return false;
            crc = crc16(block.data(), got, crc);
            if (!sink->write(block.data(), got, error)) return false;
            stored += got;
            if (options.progress && got > 0) options.progress(static_cast<size_t>(stored));
        } while (got > 0);
        h.packed_size = static_cast<uint32_t>(stored);
    }
    h.crc = crc;
    encoded = h.encode();
    return sink->write_at(start, encoded.data(), encoded.size(), error);
}

Member make_member(const std::string& name, const Bytes& content, uint16_t time, uint16_t date, int method,
                   const CompressOptions& options) {
    MemorySource source(content);
    MemorySink sink;
    Member m;
    std::string error;
    write_member(name, time, date, content.size(), method, options, &source, &sink, &m.header, &error);
    m.data.assign(sink.bytes.begin() + static_cast<long>(m.header.encode().size()), sink.bytes.end());
    // Taken from the header, not from the argument, because a member that did not shrink is
    // stored: '0' gives 0 whatever was asked for.
    m.method = m.header.method_id[3] - '0';
    return m;
}

}  // namespace mksfx
