// The member header reader: outcomes, fields in place, and where it leaves
// the archive.
#include <gtest/gtest.h>

#include <cstring>

#include "core_host.h"
#include "stub/stub.h"

using namespace fixture;
using mksfx::MemberHeader;

namespace {

constexpr uint8_t kMark = 0xC7;  // the byte after the header

MemberHeader sample() {
    MemberHeader h;
    h.method_id = "-kv5-";
    h.packed_size = 0x01020304;
    h.original_size = 0x0A0B0C0D;
    h.time = 0x5B96;
    h.date = 0x5D96;
    h.attribute = 0x07;
    h.level = 0x02;
    h.name = "README.TXT";
    h.crc = 0xBEEF;
    return h;
}

HeaderOutcome read(const Bytes& data) {
    open_archive(data);
    return read_member_header();
}

Bytes with_mark(Bytes b) {
    b.push_back(kMark);
    return b;
}

TEST(MemberHeader, GoodHeaderFieldsInPlace) {
    MemberHeader h = sample();
    ASSERT_EQ(read(with_mark(h.encode())), GOOD_HEADER);
    EXPECT_EQ(state.method, 5);
    EXPECT_EQ(state.expected_crc, 0xBEEF);
    EXPECT_EQ(packed_size(), 0x01020304u);
    EXPECT_EQ(original_size(), 0x0A0B0C0Du);
    EXPECT_EQ(header_word(HDR_TIME), 0x5B96);
    EXPECT_EQ(header_word(HDR_DATE), 0x5D96);
    EXPECT_STREQ(member_name(), "README.TXT");
    EXPECT_EQ(state.header[HDR_NAME + 10], 0);  // the CRC's first byte, now the terminator
    EXPECT_EQ(next_archive_byte(), kMark);    // H + 2 bytes taken
}

TEST(MemberHeader, MethodIdentifiers) {
    struct {
        const char* id;
        int method;  // -1: bad header
    } const cases[] = {
        {"-kv0-", 0}, {"-kv4-", 4}, {"-kv5-", 5}, {"-kv6-", 6},
        {"-kv1-", -1}, {"-kv2-", -1}, {"-kv3-", -1}, {"-kv7-", -1}, {"-kv8-", -1}, {"-kv9-", -1},
        {"-KV5-", -1}, {"-Kv5-", -1}, {"-kva-", -1}, {"-kv5_", -1}, {"=kv5-", -1}, {"-kx5-", -1},
        {"-kv/-", -1}, {"-kv:-", -1},
    };
    for (const auto& c : cases) {
        MemberHeader h = sample();
        h.method_id = c.id;
        HeaderOutcome o = read(with_mark(h.encode()));
        if (c.method < 0) {
            EXPECT_EQ(o, BAD_HEADER) << c.id;
        } else {
            EXPECT_EQ(o, GOOD_HEADER) << c.id;
            EXPECT_EQ(state.method, c.method) << c.id;
        }
        // Good or bad, the header's H + 2 bytes are taken.
        EXPECT_EQ(next_archive_byte(), kMark) << c.id;
    }
}

TEST(MemberHeader, ChecksumOffByOne) {
    for (int delta : {-1, 1}) {
        MemberHeader h = sample();
        Bytes sound = h.encode();
        h.checksum_override = static_cast<uint8_t>(sound[1] + delta);
        EXPECT_EQ(read(with_mark(h.encode())), BAD_HEADER) << delta;
        EXPECT_EQ(next_archive_byte(), kMark);
    }
    // A bad checksum is found before a bad identifier; both give bad header.
    MemberHeader h = sample();
    h.method_id = "-kv3-";
    h.checksum_override = 0;
    EXPECT_EQ(read(h.encode()), BAD_HEADER);
}

TEST(MemberHeader, AttributeAndLevelChangeNothing) {
    for (int v : {0x00, 0x10, 0xFF}) {
        MemberHeader h = sample();
        h.attribute = static_cast<uint8_t>(v);
        h.level = static_cast<uint8_t>(v);
        ASSERT_EQ(read(with_mark(h.encode())), GOOD_HEADER);
        EXPECT_STREQ(member_name(), "README.TXT");
        EXPECT_EQ(state.expected_crc, 0xBEEF);
        EXPECT_EQ(next_archive_byte(), kMark);
    }
}

TEST(MemberHeader, FurtherBytesCountInTheChecksumAndArePassedOver) {
    MemberHeader h = sample();
    h.extra = {0x11, 0x22, 0x33};
    ASSERT_EQ(read(with_mark(h.encode())), GOOD_HEADER);
    EXPECT_EQ(state.expected_crc, 0xBEEF);
    EXPECT_STREQ(member_name(), "README.TXT");
    EXPECT_EQ(next_archive_byte(), kMark);

    // The further bytes are summed: change one and keep the checksum.
    Bytes b = h.encode();
    b[b.size() - 1] ^= 1;
    EXPECT_EQ(read(b), BAD_HEADER);
}

TEST(MemberHeader, NameLengthExtremes) {
    MemberHeader empty = sample();
    empty.name = "";
    ASSERT_EQ(read(with_mark(empty.encode())), GOOD_HEADER);
    EXPECT_STREQ(member_name(), "");
    EXPECT_EQ(state.expected_crc, 0xBEEF);  // at offsets 22 and 23
    EXPECT_EQ(next_archive_byte(), kMark);

    MemberHeader longest = sample();
    longest.name = std::string(233, 'N');
    Bytes b = longest.encode();
    ASSERT_EQ(b[0], 255);
    ASSERT_EQ(read(with_mark(b)), GOOD_HEADER);
    EXPECT_EQ(state.expected_crc, 0xBEEF);  // the buffer's last two bytes
    EXPECT_EQ(state.header[255], 0);
    EXPECT_EQ(std::strlen(member_name()), 233u);
    EXPECT_EQ(next_archive_byte(), kMark);
}

// A name and CRC that do not lie inside the counted bytes would come from
// stale buffer bytes or from past the buffer; such a header is refused.
TEST(MemberHeader, NameBeyondTheCountedBytesIsBad) {
    for (int cut : {1, 2, 5}) {
        MemberHeader h = sample();
        Bytes sound = h.encode();
        h.size_override = sound[0] - cut;
        Bytes b = h.encode();
        // Keep the checksum right for the shorter span.
        uint8_t sum = 0;
        for (int i = 2; i < b[0] + 2; ++i) sum = static_cast<uint8_t>(sum + b[static_cast<size_t>(i)]);
        b[1] = sum;
        EXPECT_EQ(read(b), BAD_HEADER) << cut;
    }
    // H below 22 with a matching checksum.
    Bytes tiny = {4, 0, '-', 'k', 'v', '0'};
    tiny[1] = static_cast<uint8_t>('-' + 'k' + 'v' + '0');
    EXPECT_EQ(read(tiny), BAD_HEADER);
    // n = 255 in a 255-byte header.
    MemberHeader h = sample();
    h.name = std::string(233, 'N');
    Bytes b = h.encode();
    b[HDR_NAME_LENGTH] = 255;
    b[1] = static_cast<uint8_t>(b[1] + 255 - 233);
    EXPECT_EQ(read(b), BAD_HEADER);
}

TEST(MemberHeader, EndOfArchive) {
    EXPECT_EQ(read({0, 0x55}), END_OF_ARCHIVE);
    EXPECT_EQ(next_archive_byte(), 0x55);  // one byte taken
    EXPECT_EQ(read({}), END_OF_ARCHIVE);
}

// A header cut short by the end of the file is a bad header at every length
// after its size byte, even where the bytes it lacks, taken from the header
// before it, would pass the checksum: two identical headers, the second cut.
// Nothing at all where a header would begin is the archive's end.
TEST(MemberHeader, HeaderCutShortIsBad) {
    Bytes one = sample().encode();
    for (size_t keep = 1; keep < one.size(); ++keep) {
        SCOPED_TRACE(keep);
        Bytes arc = one;
        arc.insert(arc.end(), one.begin(), one.begin() + static_cast<long>(keep));
        open_archive(arc);
        ASSERT_EQ(read_member_header(), GOOD_HEADER);
        state.header[HDR_NAME + 10] = 0xEF;  // the stale bytes are now the whole first header
        EXPECT_EQ(read_member_header(), BAD_HEADER);
    }
    open_archive(one);
    ASSERT_EQ(read_member_header(), GOOD_HEADER);
    EXPECT_EQ(read_member_header(), END_OF_ARCHIVE);
}

}  // namespace
