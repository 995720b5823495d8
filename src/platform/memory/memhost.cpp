/*
 * Serves the platform calls from one global host record and a table of open handles; a test fills
 * in files and keys, runs code through call(), then inspects the record. A handle is an index into
 * the table, and its entry finds the bytes by file name at each access. A created member collects
 * its bytes under a temporary name until commit_file moves them or terminate drops them. reset()
 * comes first, since it lays out the five reserved slots.
 */
#include "memhost.h"

#include <csetjmp>
#include <cstring>

#include "platform/platform.h"
#include "window.h"

namespace memhost {

namespace {

struct Open {
    std::string name;
    size_t position = 0;
    bool writable = false;
    bool in_use = false;
};

Host the_host;
std::vector<Open> handles;  // index is the handle; 0 to 4 are the standard ones
std::jmp_buf exit_point;
int exit_code = 0;
handle_t pending_handle = 0;

// Null for a slot that is out of range, closed or one of the standard five, which are never marked
// in use. The pointer is into the vector, so it holds only until new_handle grows it.
Open* open_of(handle_t handle) {
    if (handle >= handles.size() || !handles[handle].in_use) return nullptr;
    return &handles[handle];
}

handle_t new_handle(const std::string& name, bool writable) {
    // Starts at 5 so that no file gets a standard number, and reuses the lowest closed slot: with
    // 5 and 6 open and 5 committed, the next file is 5 again.
    for (size_t i = 5; i < handles.size(); ++i)
        if (!handles[i].in_use) {
            handles[i] = {name, 0, writable, true};
            return static_cast<handle_t>(i);
        }
    handles.push_back({name, 0, writable, true});
    return static_cast<handle_t>(handles.size() - 1);
}

}  // namespace

Host& host() { return the_host; }

std::string temp_name(const std::string& name) { return "\x7f" + name; }

void reset() {
    the_host = Host();
    handles.assign(5, Open());
}

int call(void (*fn)()) {
    // A longjmp from terminate() arrives here with 1. The run's handles are then dropped, whereas
    // after a plain return they stay open for a later call.
    if (setjmp(exit_point) != 0) {
        handles.resize(5);
        return exit_code;
    }
    fn();
    return -1;
}

int run() { return call([] { stub_main(); }); }

}  // namespace memhost

using memhost::the_host;
using memhost::handles;

void put_char(uint8_t c) { the_host.console.push_back(static_cast<char>(c)); }

uint8_t get_key() {
    if (the_host.keys_used >= the_host.keys.size()) return 'N';
    return static_cast<uint8_t>(the_host.keys[the_host.keys_used++]);
}

uint8_t get_version() { return the_host.version; }

// The pointer is into the host's own string, so it lasts only until that string changes or reset()
// runs.
const char* program_path() { return the_host.program_path.empty() ? nullptr : the_host.program_path.c_str(); }
const char* version2_path() { return the_host.version2_path.empty() ? nullptr : the_host.version2_path.c_str(); }
uint32_t archive_offset() { return the_host.archive_offset; }

bool open_read(const char* path, handle_t* handle) {
    if (the_host.files.find(path) == the_host.files.end()) return false;
    *handle = memhost::new_handle(path, false);
    return true;
}

// The member is written to a file of its own (temp_name(name)) and moved
// onto its name by commit_file.
bool create_file(const char* name, bool replace, handle_t* handle) {
    if (*name == 0) return false;
    auto it = the_host.files.find(name);
    if (it != the_host.files.end() && (it->second.read_only || !replace)) return false;
    std::string temp = memhost::temp_name(name);
    the_host.files[temp] = memhost::File();
    the_host.log.push_back(std::string("create ") + name);
    *handle = memhost::new_handle(temp, true);
    the_host.pending = name;
    memhost::pending_handle = *handle;
    return true;
}

bool commit_file() {
    memhost::Open* open = memhost::open_of(memhost::pending_handle);
    if (the_host.pending.empty() || !open || the_host.fail_commit) return false;
    open->in_use = false;
    std::string temp = memhost::temp_name(the_host.pending);
    // Copies the whole entry, so a time set through the handle comes along and nothing of a
    // replaced file remains.
    the_host.files[the_host.pending] = the_host.files[temp];
    the_host.files.erase(temp);
    the_host.log.push_back("commit " + the_host.pending);
    the_host.pending.clear();
    return true;
}

static size_t read_into(handle_t handle, uint8_t* buf, size_t count) {
    memhost::Open* open = memhost::open_of(handle);
    if (!open) return 0;
    const auto& data = the_host.files[open->name].data;
    // A seek may leave the position past the end, where the unsigned subtraction would wrap. With
    // 10 bytes, position 8 and count 5, min(5, 2) delivers 2.
    size_t n = open->position >= data.size() ? 0 : std::min(count, data.size() - open->position);
    if (n) std::memcpy(buf, data.data() + open->position, n);
    open->position += n;
    return n;
}

uint16_t read_file(handle_t handle, void* buf, uint16_t count) {
    return static_cast<uint16_t>(read_into(handle, static_cast<uint8_t*>(buf), count));
}
uint16_t read_window(handle_t handle, uint16_t start, uint16_t count) {
    return static_cast<uint16_t>(read_into(handle, window_at(start), count));
}

uint16_t write_window(handle_t handle, uint16_t start, uint16_t count) {
    const uint8_t* p = window_at(start);
    if (handle == STDOUT_HANDLE) {
        the_host.console.append(reinterpret_cast<const char*>(p), count);
        return count;
    }
    memhost::Open* open = memhost::open_of(handle);
    if (!open || !open->writable) return 0;
    the_host.writes.emplace_back(start, count);
    size_t n = count;
    // A budget of 100 and two writes of 60 give 60 and then 40, a short count that means failure.
    // It stops at 0, because a negative budget means no limit.
    if (the_host.write_budget >= 0) {
        n = std::min<size_t>(n, static_cast<size_t>(the_host.write_budget));
        the_host.write_budget -= static_cast<long>(n);
    }
    auto& data = the_host.files[open->name].data;
    data.insert(data.end(), p, p + n);
    return static_cast<uint16_t>(n);
}

bool seek_start(handle_t handle, uint32_t offset) {
    memhost::Open* open = memhost::open_of(handle);
    if (!open || the_host.fail_seek) return false;
    open->position = offset;
    return true;
}

void seek_forward(handle_t handle, uint32_t offset) {
    if (memhost::Open* open = memhost::open_of(handle)) open->position += offset;
}

bool query_attributes(const char* name) { return the_host.files.count(name) != 0; }

void set_file_time(handle_t handle, uint16_t time, uint16_t date) {
    memhost::Open* open = memhost::open_of(handle);
    if (!open) return;
    auto& file = the_host.files[open->name];
    file.has_time = true;
    file.time = time;
    file.date = date;
    the_host.log.push_back("time " + (handle == memhost::pending_handle ? the_host.pending : open->name));
}

void terminate(uint8_t code) {
    if (!the_host.pending.empty()) {
        the_host.files.erase(memhost::temp_name(the_host.pending));
        the_host.log.push_back("discard " + the_host.pending);
        the_host.pending.clear();
    }
    memhost::exit_code = code;
    // Needs a call() still on the stack: exit_point is valid only until the function that set it
    // returns.
    std::longjmp(memhost::exit_point, 1);
}
