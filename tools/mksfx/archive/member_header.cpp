// Member headers written field by field and read back, one at a time.
#include "archive/member_header.h"

#include "archive/names.h"
#include "core/format_constants.h"

namespace mksfx {

// Low byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12. Bits above the
// bytes asked for are dropped.
static void put_le(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes MemberHeader::encode() const {
    Bytes body;  // from the method identifier on
    // A short identifier is padded with zeros and a long one cut, so the fields after it keep
    // their offsets.
    for (size_t i = 0; i < METHOD_ID_LENGTH; ++i) body.push_back(i < method_id.size() ? static_cast<uint8_t>(method_id[i]) : 0);
    put_le(body, packed_size, 4);
    put_le(body, original_size, 4);
    put_le(body, time, 2);
    put_le(body, date, 2);
    body.push_back(attribute);
    body.push_back(level);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    put_le(body, crc, 2);
    body.insert(body.end(), extra.begin(), extra.end());

    // The sum is kept modulo 256 and leaves out the size and checksum bytes, the same range
    // read_members adds up.
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    Bytes out;
    // Only a negative override means unset, so 0 can be forced: a size byte of 0 reads back as the
    // end of the archive.
    out.push_back(static_cast<uint8_t>(size_override >= 0 ? size_override : body.size()));
    out.push_back(static_cast<uint8_t>(checksum_override >= 0 ? checksum_override : sum));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

static uint32_t get_le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Each header is read on its own (at most 257 bytes) at its 64-bit offset,
// so that a file of any size is walked in constant memory.
bool read_members(const ByteSource& file, uint64_t offset, std::vector<MemberInfo>* members, bool* closed,
                  std::string* error) {
    members->clear();
    *closed = false;
    uint64_t at = offset;
    // Room for the largest count a size byte can give, plus the size and checksum bytes it leaves
    // out.
    uint8_t b[MAX_HEADER_COUNT + 2];
    // A read error takes precedence over the reason passed in; at is captured by reference, so the
    // message gives the header being read.
    auto fail = [&](const std::string& why) {
        *error = (file.read_error.empty() ? why : file.read_error) + " at offset " + std::to_string(at);
        return false;
    };
    while (at < file.size) {
        // The size byte is read alone because a closing zero may be the file's last byte.
        if (!file.read(at, b, 1)) return fail("member header unreadable");
        if (b[HDR_SIZE] == 0) {
            *closed = true;
            return true;
        }
        size_t h = b[HDR_SIZE];
        if (!file.read(at, b, h + 2)) return fail("member header cut short");
        // The counted bytes hold the fixed fields from the method on, the
        // name and the 2-byte CRC.
        if (h < HDR_NAME || b[HDR_NAME_LENGTH] > h - HDR_NAME) return fail("member header too short for its name");
        uint8_t sum = 0;
        for (size_t i = HDR_METHOD; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + b[i]);
        if (sum != b[HDR_CHECKSUM]) return fail("member header checksum wrong");
        MemberInfo m;
        m.offset = at;
        MemberHeader& hd = m.header;
        hd.method_id.assign(b + HDR_METHOD, b + HDR_METHOD + METHOD_ID_LENGTH);
        for (int method : {0, 4, 5, 6})
            if (hd.method_id == method_id(method)) m.method = method;
        if (m.method < 0) return fail("unknown method \"" + printable_name(hd.method_id) + "\"");
        hd.packed_size = get_le(b + HDR_PACKED, 4);
        hd.original_size = get_le(b + HDR_ORIGINAL, 4);
        hd.time = static_cast<uint16_t>(get_le(b + HDR_TIME, 2));
        hd.date = static_cast<uint16_t>(get_le(b + HDR_DATE, 2));
        hd.attribute = b[HDR_ATTRIBUTE];
        hd.level = b[HDR_LEVEL];
        size_t n = b[HDR_NAME_LENGTH];
        hd.name.assign(b + HDR_NAME, b + HDR_NAME + n);
        hd.crc = static_cast<uint16_t>(get_le(b + HDR_NAME + n, 2));
        // Whatever the count leaves after the CRC. With the name at byte 22, h = 30 and a 5-byte
        // name, the CRC ends at 29 and bytes 29 to 31 are extra. The length check above keeps this
        // range from running backwards.
        hd.extra.assign(b + HDR_NAME + n + 2, b + h + 2);
        m.data_offset = at + h + 2;
        // Needs the method and the name set already, since both decide which size counts.
        uint64_t data = data_read(m);
        if (!file.holds(m.data_offset, data)) {
            // The header is whole: the member is named, and kept for the
            // extractor's walk, which begins it.
            uint64_t there = file.size > m.data_offset ? file.size - m.data_offset : 0;
            m.cut = true;
            members->push_back(m);
            *error = printable_name(hd.name) + ": member data cut short: " + std::to_string(there) + " of its " +
                     std::to_string(data) + " bytes are in the file (its header at offset " + std::to_string(at) + ")";
            return false;
        }
        members->push_back(m);
        // Moves on by at least the header's own length, so the walk ends even when members have no
        // data.
        at = next_by_sizes(m);
    }
    return true;
}

// Drops closed, so a true result here does not tell whether the closing byte was present.
bool read_members(const Bytes& file, size_t offset, std::vector<MemberInfo>* members, std::string* error) {
    bool closed;
    return read_members(ByteSource::of(file), offset, members, &closed, error);
}

}  // namespace mksfx
