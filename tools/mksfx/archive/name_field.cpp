// The name field found in a stub, written, and what it may hold.
#include "archive/name_field.h"

#include <algorithm>

#include "archive/byte_source.h"
#include "archive/names.h"
#include "core/format_constants.h"

namespace mksfx {

// Locates, fills and vets the place in a stub that carries the output file's name. Fields are
// found by searching for the marker text, and an offset points just past it: a marker at 100 gives
// a field at 110. set_name_field works on all the offsets find_name_fields returns, while the last
// two functions judge a name without touching a stub.
long find_name_field(const Bytes& stub) {
    uint64_t at;
    return ByteSource::of(stub).find(stub.size(), KIV_RENAME_TEXT, NAME_FIELD_SIZE, &at)
               ? static_cast<long>(at + RENAME_TEXT_LENGTH)
               : -1;
}

std::vector<long> find_name_fields(const Bytes& stub) {
    std::vector<long> fields;
    const uint8_t* text = reinterpret_cast<const uint8_t*>(KIV_RENAME_TEXT);
    for (auto at = stub.begin();; at += RENAME_TEXT_LENGTH) {
        at = std::search(at, stub.end(), text, text + RENAME_TEXT_LENGTH);
        // Ends the search both when no marker is left (the distance is then 0) and when too few
        // bytes follow it for a whole field.
        if (stub.end() - at < RENAME_TEXT_LENGTH + NAME_FIELD_SIZE) return fields;
        fields.push_back(static_cast<long>(at - stub.begin()) + RENAME_TEXT_LENGTH);
    }
}

bool set_name_field(Bytes& stub, const std::string& name) {
    std::vector<long> fields = find_name_fields(stub);
    // One byte is kept for the closing zero, so 12 is the longest name. Checking before the loop
    // leaves the stub unchanged on failure.
    if (fields.empty() || name.size() > NAME_FIELD_SIZE - 1) return false;
    for (long at : fields) {
        std::copy(name.begin(), name.end(), stub.begin() + at);
        stub[static_cast<size_t>(at) + name.size()] = 0;
    }
    return true;
}

std::string name_field_problem(const std::string& name, bool dos) {
    if (name.empty()) return "the file name is empty";
    // Asked before the 8.3 test, which refuses devices too but with a less exact message.
    if (dos && !dos_device_name(name).empty()) return "the file name is the MS-DOS device name " + dos_device_name(name);
    if (dos && !is_dos_name(name)) return "the file name is not a valid MS-DOS 8.3 name";
    return "";
}

std::string name_field_text(const std::string& name) {
    return name.size() > 12 || has_control_byte(name) ? "" : name;
}

}  // namespace mksfx
