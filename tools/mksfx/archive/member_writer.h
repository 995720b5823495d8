// Members written from their inputs: the header, the data compressed as it
// is read (or stored when compressing does not pay), the header again with
// its sizes and CRC.
#ifndef MKSFX_ARCHIVE_MEMBER_WRITER_H
#define MKSFX_ARCHIVE_MEMBER_WRITER_H

#include <string>

#include "archive/byte_streams.h"
#include "archive/member_header.h"
#include "compress/stream_compressor.h"

namespace mksfx {

// Writes a member of `size` bytes read from source to sink: its header,
// then its data compressed with method (4, 5 or 6) as it is read, or stored
// (method 0) when that is asked for or compressing does not shrink the
// bytes (then the compressed data is dropped and the source read again),
// then its header again with the sizes and the CRC. Memory stays bounded
// whatever the size. *header is the header as written. False, with *error
// set, when the source or the sink fails.
bool write_member(const std::string& name, uint16_t time, uint16_t date, uint64_t size, int method,
                  const CompressOptions& options, InputSource* source, ByteSink* sink, MemberHeader* header,
                  std::string* error);

// A member made from bytes in memory, as write_member makes it.
struct Member {
    MemberHeader header;
    Bytes data;
    int method = 0;
};
Member make_member(const std::string& name, const Bytes& content, uint16_t time, uint16_t date,
                   int method, const CompressOptions& options);

}  // namespace mksfx

#endif
