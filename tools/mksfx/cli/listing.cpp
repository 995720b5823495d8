// One line per member, names in their printable form, and a total line.
#include "cli/listing.h"

#include <cstdio>

#include "archive/dos_time.h"
#include "archive/names.h"

namespace mksfx {

// Both results are at least six characters wide, so the column lines up: 50 packed of 200 gives "
// 25.0%". An empty original gets a dash, since there is nothing to divide by.
static std::string ratio(uint64_t packed, uint64_t original) {
    if (original == 0) return "     -";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5.1f%%", 100.0 * double(packed) / double(original));
    return buf;
}

std::string listing(const std::vector<MemberInfo>& members, bool verbose) {
    std::string out = "Name          Method    Original      Packed  Ratio  Date       Time";
    out += verbose ? "      CRC   Level  Attr\n" : "\n";
    // Each size is 32 bits wide; the sums are kept in 64, so they can pass 4 GiB without wrapping.
    uint64_t total_original = 0, total_packed = 0;
    char line[1200];  // a printable name takes up to four bytes for each of its 233
    for (const MemberInfo& m : members) {
        const MemberHeader& h = m.header;
        int n = std::snprintf(line, sizeof line, "%-12s  %-5s  %10u  %10u %s  %s", printable_name(h.name).c_str(),
                              h.method_id.c_str(), h.original_size, h.packed_size,
                              ratio(h.packed_size, h.original_size).c_str(), format_dos_time(h.time, h.date).c_str());
        // snprintf returns the length it wanted, not what it wrote. After an error or a cut row
        // the offset falls back to 0, which keeps the next write inside line.
        size_t used = n > 0 && static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : 0;
        if (verbose)
            std::snprintf(line + used, sizeof line - used, "  %04X  %5u    %02X\n", h.crc, h.level, h.attribute);
        else
            std::snprintf(line + used, sizeof line - used, "\n");
        out += line;
        total_original += h.original_size;
        total_packed += h.packed_size;
    }
    // The ratio comes from the sums, not from averaging rows: 50 of 100 and 90 of 900 give 14.0%.
    // With no members it is a dash.
    std::snprintf(line, sizeof line, "%-12s  %-5s  %10llu  %10llu %s\n",
                  (std::to_string(members.size()) + (members.size() == 1 ? " member" : " members")).c_str(), "",
                  static_cast<unsigned long long>(total_original), static_cast<unsigned long long>(total_packed),
                  ratio(total_packed, total_original).c_str());
    out += line;
    return out;
}

}  // namespace mksfx
