// Bytes: the byte strings that the builder reads, makes and writes.
#ifndef MKSFX_ARCHIVE_BYTES_H
#define MKSFX_ARCHIVE_BYTES_H

#include <cstdint>
#include <vector>

namespace mksfx {

using Bytes = std::vector<uint8_t>;

}  // namespace mksfx

#endif
