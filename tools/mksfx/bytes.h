// Bytes: the byte strings that every part of the builder reads, makes and
// writes.
#ifndef MKSFX_BYTES_H
#define MKSFX_BYTES_H

#include <cstdint>
#include <vector>

namespace mksfx {

using Bytes = std::vector<uint8_t>;

}  // namespace mksfx

#endif
