// The in-process MS-DOS machine (see dos_cpu.h).
#include "dos_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cycles_8088.h"

namespace doscpu {

namespace {

// Where DOS puts things: the vectors at 0, the environment block, then the
// program segment prefix; conventional memory ends at A000h.
constexpr uint16_t kEnvSegment = 0x0900;
// The environment block at 0900h ends where this segment begins, which leaves it 100h paragraphs,
// or 4 KB.
constexpr uint16_t kPspSegment = 0x0A00;
// From the program segment prefix up to here there are 9600h paragraphs, 600 KB, which load()
// takes as the largest block a program can be given.
constexpr uint16_t kMemoryTop = 0xA000;
// Guest memory: 1 MB and the 64 KB that segment FFFFh reaches above it.
constexpr size_t kMemory = 0x110000;
// This is also the size of the handle table that load() writes at offset 18h of the prefix. Twenty
// bytes end at 2Bh, just before the environment segment at 2Ch, so a larger value would run into
// that field.
constexpr int kHandles = 20;
// Once the keys are used up, function 08h answers 1Ah this many times and the next read fails the
// run. A program that keeps asking at a prompt is thus stopped long before the instruction limit.
constexpr int kPastEndReads = 16;

// The digits argument is a minimum width: a larger value is printed whole, so hex(0x123, 2) gives
// "123" and hex(5, 2) gives "05".
std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// A name as the log shows it: bytes outside printable ASCII as \xHH.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            if (c == '\\') out += "\\\\";
            else if (c == '"') out += "\\\"";
            else out += "\\x" + hex(c, 2);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// What the code hook knows of the instruction at one address, worked out
// the first time it runs there (and again if its first byte changed).
struct Entry {
    // UNKNOWN has to stay first, with the value 0: engine_for gets the cache from calloc, and a
    // zeroed entry must read as not yet classified.
    enum Kind : uint8_t { UNKNOWN, PLAIN, BAD, SHIFT_CL, JUMP, REP_STRING };
    // on_code compares all eight with memory before it trusts the entry, so code that patches an
    // operand is classified again too. A change just behind a short instruction also triggers
    // this, which costs time but does no harm.
    uint64_t bytes;  // the instruction's first 8 bytes when classified
    Kind kind;
    uint8_t opcode;  // after prefixes
    uint8_t source;  // a string instruction's source segment: the register's Unicorn number
    uint8_t length;
    Cost cost;
};

// Tells classify whether the byte after the opcode is a ModRM byte. Below 40h the rows repeat
// every eight opcodes: 0 to 3 are the register/memory forms, 4 and 5 take an immediate, 6 and 7
// have no operand byte.
bool has_modrm(uint8_t op) {
    if (op < 0x40) return (op & 7) < 4;
    switch (op >> 4) {
        case 0x6: return op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6B;
        case 0x8: return true;
        case 0xC: return op == 0xC0 || op == 0xC1 || (op >= 0xC4 && op <= 0xC7);
        case 0xD: return op <= 0xD3 || op >= 0xD8;
        case 0xF: return op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF;
        default: return false;
    }
}

// A8h and A9h sit in the middle of the range but are TEST with an immediate, so a REP prefix
// before them must not select the string handling.
bool is_string(uint8_t op) { return op >= 0xA4 && op <= 0xAF && op != 0xA8 && op != 0xA9; }

// Not an 8086 instruction, or not one that a 386 runs as the 8086 does
// (whatever CL holds; that check is the caller's).
bool bad_8086(const uint8_t* p, unsigned length, uint8_t op, uint8_t modrm, bool size_prefix) {
    (void)p, (void)length;
    // The flag stands for the bytes 64h to 67h: the FS and GS overrides and the operand and
    // address size prefixes, which came with the 386.
    if (size_prefix) return true;
    unsigned reg = (modrm >> 3) & 7;
    if (op == 0x0F || (op >= 0x60 && op <= 0x6F)) return true;
    switch (op) {
        // Shifts by an immediate count, ENTER and LEAVE are later additions. 54h is PUSH SP, which
        // exists on the 8086 but stores the already lowered SP there, while a 286 or later stores
        // the value from before the push.
        case 0xC0: case 0xC1: case 0xC8: case 0xC9: case 0xD6: case 0xF1: case 0x54: return true;
        // Moves to and from segment registers: reg values 0 to 3 are ES, CS, SS and DS, and from 4
        // on they would name FS, GS or nothing.
        case 0x8C: case 0x8E: return reg >= 4;
        case 0x8F: case 0xC6: case 0xC7: return reg != 0;
        case 0xFE: return reg > 1;
        // F4h splits into mod 3, reg 6, rm 4: the two-byte form of PUSH SP, with the same
        // difference in the stored value as opcode 54h.
        case 0xFF: return reg == 7 || modrm == 0xF4;  // FF /7; PUSH SP
        default: break;
    }
    return op >= 0xD8 && op <= 0xDF;
}

// A CPU and its memory, kept from run to run of one load image: making one
// and translating the program's code costs more than most runs do, and the
// translations stay good while the same bytes are loaded at the same place.
struct Engine {
    uc_engine* uc = nullptr;
    // Allocated here and mapped into Unicorn by pointer, so the guest and this code see the same
    // bytes at once. A write made from this side does not drop translated code, though, and that
    // has to be done by hand with uc_ctl_remove_cache.
    uint8_t* mem = nullptr;
    // One entry for each linear address, indexed directly. Entries outlive a run; the comparison
    // of bytes in on_code is what keeps a stale one from being used.
    Entry* cache = nullptr;
    Bytes key;               // the bytes of the file that the loader reads
    // Filled twice in a run: after loading, and again at the end with whatever the program made of
    // its image. The next run compares the second state with the freshly loaded bytes to find
    // which translations are stale.
    Bytes image;             // the image as loaded, relocated
    uint32_t image_at = 0;
    // An engine with this set is not taken again by engine_for. The comparison of images covers
    // the image alone, so translations of code that ran elsewhere, on the stack for instance,
    // could not be checked.
    bool outside = false;    // the last run executed code outside the image
    // Pages are marked but not unmarked, so after several runs the table may name too many. That
    // is the harmless side: bulk_string then drops translations it could have kept.
    bool code_pages[kMemory >> 12] = {};  // 4 KB pages code ran from, in any run
    // The Machine whose run is going on. The hooks are registered once with the Engine as their
    // argument, because it outlives the Machines, and they reach the current one through this
    // pointer; run() must set it before the CPU starts.
    void* machine = nullptr;
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Unicorn is closed first because it still holds the mapping of the guest memory; freeing that
    // memory earlier would leave it with a dangling pointer.
    ~Engine() {
        if (uc) uc_close(uc);
        std::free(cache);
        std::free(mem);
    }
};

// One object serves one run. load() builds the memory and registers, run() starts the CPU, and
// from then on the hooks call on_code for each instruction and dos_call for each INT 21h; both
// write into rec_. Handles, the key position and free space start fresh with the object, while the
// CPU, memory and cached classifications belong to the Engine.
class Machine {
public:
    // The nodes are copied, so the caller's Disk keeps its state and can serve for the next run,
    // for example of the reference program.
    Machine(const Disk& disk, const Options& options) : opt_(options), nodes_(disk.nodes) {}
    Record run(const Bytes& exe);

private:
    struct Handle {
        enum { FREE, CONSOLE, FILE } kind = FREE;
        std::string key;
        uint32_t pos = 0;
        bool read = false, write = false;
        bool dirty = false;  // written since created or since 5701h
    };

    bool load(const Bytes& exe);
    // The first reason is kept, since later ones tend to follow from it. uc_emu_stop only asks the
    // CPU to stop, so a caller has to return at once and must not go on to change registers or
    // files.
    void fail(const std::string& why) {
        if (rec_.failure.empty()) rec_.failure = why;
        uc_emu_stop(uc_);
    }
    uint16_t reg16(int r) {
        uint16_t v = 0;
        uc_reg_read(uc_, r, &v);
        return v;
    }
    void set16(int r, uint16_t v) { uc_reg_write(uc_, r, &v); }
    // The largest result is FFFF0h + FFFFh = 10FFEFh, below kMemory, so a segment and offset pair
    // cannot point outside mem_. Addresses do not wrap at 1 MB.
    uint32_t linear(uint16_t seg, uint16_t off) const { return (static_cast<uint32_t>(seg) << 4) + off; }
    // IP through EIP (the interrupt hook and between runs).
    uint16_t ip() {
        uint32_t eip = 0;
        uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
        return static_cast<uint16_t>(eip);
    }
    void set_ip(uint16_t v) {
        uint32_t eip = v;
        uc_reg_write(uc_, UC_X86_REG_EIP, &eip);
    }
    std::string where() { return hex(reg16(UC_X86_REG_CS), 4) + ":" + hex(ip(), 4); }
    // In the code hook EIP does not hold IP: the address it was given is
    // the linear one.
    std::string where(uint64_t address) {
        // The offset is found by taking the segment base away: with CS 0A10h, the linear address
        // A123h gives 0A10:0023.
        uint16_t cs = reg16(UC_X86_REG_CS);
        return hex(cs, 4) + ":" + hex(static_cast<uint16_t>(address - (static_cast<uint64_t>(cs) << 4)), 4);
    }
    // Bit 0 of the flags is the carry flag, by which DOS tells a failed call from a good one. The
    // other bits are read first and written back unchanged.
    void carry(bool set) {
        uint32_t f = 0;
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &f);
        f = set ? (f | 1) : (f & ~1u);
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &f);
    }
    void ok(uint16_t ax) {
        set16(UC_X86_REG_AX, ax);
        carry(false);
    }
    // Extends the log line but does not store it; dos_call does that at its end. A case therefore
    // leaves with break after this, and not with return, or the failed call would be absent from
    // the log.
    void error(uint16_t code, std::string& line) {
        set16(UC_X86_REG_AX, code);
        carry(true);
        line += " -> error " + std::to_string(code);
    }
    bool string_at(uint16_t seg, uint16_t off, std::string* s);
    bool buffer(uint16_t seg, uint16_t off, uint16_t count, uint8_t** p);
    int resolve(const std::string& name, std::string* key);
    // The node of a name that must be there (3Dh, 41h, 43h, 56h): its place
    // in nodes_, or nodes_.end() with the call's error set (the code resolve
    // gives, or 2 when nothing is there), or with *failed when resolve
    // failed the run.
    std::map<std::string, Node>::iterator existing(const std::string& name, std::string* key, std::string& line,
                                                   bool* failed) {
        *failed = false;
        int e = resolve(name, key);
        if (e < 0) {
            *failed = true;
            return nodes_.end();
        }
        if (e) {
            error(static_cast<uint16_t>(e), line);
            return nodes_.end();
        }
        auto it = nodes_.find(*key);
        if (it == nodes_.end()) error(2, line);
        return it;
    }
    // The lowest free number is handed out, as DOS does it. With handles 0 to 4 taken by the
    // console at start, the first file gets 5. The callers turn -1 into error 4, too many open
    // files.
    int open_handle() {
        for (int h = 0; h < kHandles; ++h)
            if (handles_[h].kind == Handle::FREE) return h;
        return -1;
    }
    bool is_open(const std::string& key) const {
        for (const Handle& h : handles_)
            if (h.kind == Handle::FILE && h.key == key) return true;
        return false;
    }
    // A file written since its last 5701h gets the run's date and time here. The key still names a
    // node, because 41h and 56h fail the run when their file is open. Assigning a new Handle sets
    // the kind back to FREE.
    void close(Handle& h) {
        if (h.kind == Handle::FILE && h.dirty) {
            Node& n = nodes_[h.key];
            n.date = opt_.date, n.time = opt_.time;
        }
        h = Handle();
    }
    // Open files are closed first, so that their dates are settled before run() copies nodes_ into
    // the record.
    void end(int code, bool by_break) {
        for (Handle& h : handles_) close(h);
        rec_.ended = true;
        rec_.ended_by_break = by_break;
        rec_.exit_code = code;
        uc_emu_stop(uc_);
    }
    uint64_t used() const {
        uint64_t n = 0;
        for (auto& [k, v] : nodes_) n += v.data.size();
        return n;
    }
    void create(uint8_t ah, std::string& line);
    void dos_call();
    void classify(uint64_t address, uint32_t size, Entry& e);
    void on_code(uint64_t address, uint32_t size);
    static void code_hook(uc_engine*, uint64_t address, uint32_t size, void* engine) {
        static_cast<Machine*>(static_cast<Engine*>(engine)->machine)->on_code(address, size);
    }
    // Unicorn hands interrupts to this hook instead of going through the vector table, so the
    // handler that 25h stores for Ctrl-C has to be entered by run() itself. Interrupts other than
    // 21h fail the run.
    static void intr_hook(uc_engine*, uint32_t number, void* engine) {
        Machine& m = *static_cast<Machine*>(static_cast<Engine*>(engine)->machine);
        if (number == 0x21) m.dos_call();
        else m.fail("int " + hex(number, 2) + "h before " + m.where());
    }

    Options opt_;
    std::map<std::string, Node> nodes_;
    Record rec_;
    uc_engine* uc_ = nullptr;
    uint8_t* mem_ = nullptr;
    Entry* cache_ = nullptr;
    Handle handles_[kHandles];
    size_t key_index_ = 0;
    int past_end_ = 0;
    // Counts the 40h calls that put at least one byte into a file. Console output and cuts at a
    // position are left out, so break_after_writes means progress in extracting.
    long file_writes_ = 0;
    bool break_done_ = false, break_pending_ = false;
    bool handler_set_ = false;
    uint16_t handler_seg_ = 0, handler_off_ = 0;
    uint64_t free_ = 0;
    // A jump waiting to see whether the next instruction is its target.
    bool jump_pending_ = false;
    uint64_t jump_next_ = 0;
    uint16_t jump_taken_ = 0;
    uint32_t program_size_ = 0;  // where an archive appended to the program's file starts
    uint32_t image_begin_ = 0, image_end_ = 0;
    bool outside_ = false;
    uint64_t previous_ = 0;  // the last instruction's address, shifted, for the coverage edges
    void bulk_string(const Entry& e, uint64_t address, uint16_t count);
    Engine* engine_ = nullptr;
    static Engine* engine_for(const Bytes& key);
    // Holds the places already listed in the record, so that a loop over one unsuitable
    // instruction fills one of the 16 lines while non8086_count still counts each execution.
    std::vector<uint64_t> bad_addresses_;
};

// An ASCIIZ name from the program's memory; false (and the run fails) when
// no zero ends it within 512 bytes.
bool Machine::string_at(uint16_t seg, uint16_t off, std::string* s) {
    s->clear();
    // The offset is cut to 16 bits, so a name that starts near the end of a segment goes on at its
    // beginning, as the CPU would address it.
    for (unsigned i = 0; i < 512; ++i) {
        uint8_t c = mem_[linear(seg, static_cast<uint16_t>(off + i))];
        if (c == 0) return true;
        s->push_back(static_cast<char>(c));
    }
    fail("a name at " + hex(seg, 4) + ":" + hex(off, 4) + " without its zero byte");
    return false;
}

// A transfer buffer: it must not run past the end of its segment.
bool Machine::buffer(uint16_t seg, uint16_t off, uint16_t count, uint8_t** p) {
    // Ending exactly at the segment's end is allowed: FFF0h with 16 bytes sums to 10000h and
    // passes, with 17 bytes it fails the run.
    if (static_cast<uint32_t>(off) + count > 0x10000) {
        fail("a buffer of " + std::to_string(count) + " bytes at " + hex(seg, 4) + ":" + hex(off, 4) +
             " runs past its segment");
        return false;
    }
    *p = mem_ + linear(seg, off);
    return true;
}

// A name as DOS reads it, to a key of nodes_. Returns 0, or DOS's error
// code; -1 when the run failed (a device name).
int Machine::resolve(const std::string& name, std::string* key) {
    size_t i = 0;
    if (name.size() >= 2 && name[1] == ':') {
        // Setting bit 5 makes the letter lower case, so "C:" and "c:" both pass. Another drive
        // gives 15, DOS's code for an invalid drive.
        if ((name[0] | 0x20) != 'c') return 15;
        i = 2;
    }
    if (name.size() > 127) return 3;
    std::vector<std::string> parts;
    if (i < name.size() && (name[i] == '\\' || name[i] == '/')) {
        ++i;
    } else {
        // A name without a leading separator starts in the working directory. Its parts go into
        // the same list as those of the name, so that ".." can climb out of it.
        for (size_t a = 0; a < opt_.cwd.size();) {
            size_t b = opt_.cwd.find('/', a);
            if (b == std::string::npos) b = opt_.cwd.size();
            parts.push_back(opt_.cwd.substr(a, b - a));
            a = b + 1;
        }
    }
    if (i == name.size()) return 3;
    // The comparison includes the end on purpose: for a name such as "A\" it lets one more, empty
    // part through, which is then refused with 3. After an ordinary last part i is size + 1 and
    // the loop ends.
    while (i <= name.size()) {
        size_t j = i;
        while (j < name.size() && name[j] != '\\' && name[j] != '/') ++j;
        std::string c = name.substr(i, j - i);
        i = j + 1;
        if (c == ".") continue;
        if (c == "..") {
            if (parts.empty()) return 3;
            parts.pop_back();
            continue;
        }
        if (c.empty()) return 3;
        std::string base, ext;
        bool dot = false;
        for (unsigned char ch : c) {
            if (ch < 0x20 || std::strchr("\"*+,:;<=>?[]|", ch) != nullptr) return 3;
            if (ch == '.') {
                if (dot) return 3;
                dot = true;
                continue;
            }
            if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 32);
            (dot ? ext : base).push_back(static_cast<char>(ch));
        }
        if (base.empty()) return 3;
        // Long parts are cut silently, as DOS does: "longname1.text" becomes LONGNAME.TEX. Two
        // different long names can thus meet in one key, which the caller sees as an existing
        // file.
        base.resize(std::min<size_t>(base.size(), 8));
        ext.resize(std::min<size_t>(ext.size(), 3));
        // The comparison uses the base name without its extension and in any directory, because
        // DOS takes NUL.TXT for the device as well. A program under test is expected to filter
        // such names before they get here.
        static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
                                              "LPT1", "LPT2", "LPT3", "CLOCK$"};
        for (const char* d : devices)
            if (base == d) {
                fail("the device name " + quoted(name) + " reached DOS");
                return -1;
            }
        parts.push_back(ext.empty() ? base : base + "." + ext);
    }
    if (parts.empty()) return 3;
    std::string path;
    // Each directory on the way must exist: for W/SUB/A.TXT both W and W/SUB are looked up, and a
    // gap gives 3, path not found. The last part is not checked, since create and rename want it
    // absent; existing() gives 2 for that.
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) {
            auto it = nodes_.find(path);
            if (it == nodes_.end() || !it->second.directory()) return 3;
            path += "/";
        }
        path += parts[k];
    }
    *key = path;
    return 0;
}

// Reads the MZ header, fills memory, builds the environment and the prefix, copies and relocates
// the image, then sets the registers. The order matters where areas are written over each other:
// the background fill must come before the rest. Refused files leave a reason in rec_.failure and
// return false.
bool Machine::load(const Bytes& exe) {
    auto word = [&](size_t at) -> uint16_t {
        return at + 1 < exe.size() ? static_cast<uint16_t>(exe[at] | exe[at + 1] << 8) : 0;
    };
    if (exe.size() < 28 || !((exe[0] == 'M' && exe[1] == 'Z') || (exe[0] == 'Z' && exe[1] == 'M'))) {
        rec_.failure = "not an MZ executable";
        return false;
    }
    uint32_t pages = word(4), last = word(2), header = word(8) * 16u;
    // The page count includes a partly filled last page, whose used bytes are in the word at 2.
    // With 3 pages and 100h in the last, the size is 1536 - 256 = 1280; a 0 there means the last
    // page is full.
    uint32_t size = pages * 512 - (last ? 512 - last : 0);
    if (size < header) {
        rec_.failure = "the header is larger than the file it describes";
        return false;
    }
    program_size_ = size;
    // A file that is a Windows program too (a header of 64 bytes or more
    // whose word at 3Ch points at "PE\0\0") holds that program's headers
    // and sections after the MS-DOS image, and its archive after them: the
    // farthest end of a section's file bytes.
    if (header >= 64) {
        auto dword = [&](size_t at) -> uint32_t { return word(at) | static_cast<uint32_t>(word(at + 2)) << 16; };
        size_t pe = dword(0x3C);
        if (pe >= 64 && pe + 24 <= exe.size() && dword(pe) == 0x4550) {
            // The section table follows the 4-byte signature, the 20-byte file header and the
            // optional header, whose length is the word at pe + 20. Each entry has 40 bytes, with
            // the raw size at 16 and the file position at 20.
            size_t table = pe + 24 + word(pe + 20);
            for (size_t i = 0, n = word(pe + 6); i < n && table + 40 * i + 24 <= exe.size(); ++i) {
                uint32_t raw = dword(table + 40 * i + 16), at = dword(table + 40 * i + 20);
                if (raw != 0 && at + raw > program_size_) program_size_ = at + raw;
            }
        }
    }
    size -= header;
    if (header + size > exe.size()) size = static_cast<uint32_t>(exe.size() > header ? exe.size() - header : 0);
    uint32_t image_paragraphs = (size + 15) / 16;
    uint32_t min = word(10), max = word(12);
    uint32_t want = max == 0xFFFF || max < min ? min : max;
    uint32_t room = kMemoryTop - kPspSegment;
    // The 10h paragraphs are the 256 bytes of the prefix, which share the program's block with the
    // image and the minimum extra memory from the header.
    if (0x10 + image_paragraphs + min > room) {
        rec_.failure = "not enough memory for the program";
        return false;
    }
    uint32_t block = std::min(0x10 + image_paragraphs + want, room);
    uint16_t top = static_cast<uint16_t>(kPspSegment + block);
    uint16_t load_segment = kPspSegment + 0x10;

    // Memory as an earlier program left it, then what DOS writes.
    static const std::vector<uint8_t> pattern = [] {
        // Built once and the same in each process, so a program that reads memory it has not set
        // still behaves alike from run to run. Zero bytes are replaced by A5h, so that nothing
        // finds a cleared byte there by luck.
        std::vector<uint8_t> p(kMemory);
        uint32_t x = 0x2545F491u;
        for (uint8_t& b : p) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 23);
            if (b == 0) b = 0xA5;
        }
        return p;
    }();
    if (opt_.fill) std::memcpy(mem_, pattern.data(), kMemory);
    else std::memset(mem_, 0, kMemory);
    // Every vector at an IRET in the BIOS area.
    mem_[0xFFF53] = 0xCF;
    // The four bytes form the far address F000:FF53, which is linear FFF53h, where the IRET was
    // just stored. In guest memory each vector thus points to code that simply returns.
    for (int v = 0; v < 256; ++v) {
        mem_[v * 4] = 0x53, mem_[v * 4 + 1] = 0xFF, mem_[v * 4 + 2] = 0x00, mem_[v * 4 + 3] = 0xF0;
    }
    std::string path = "C:\\" + opt_.program;
    std::replace(path.begin(), path.end(), '/', '\\');
    // The lengths 12 and 23 count the zero byte that ends each string; without the explicit length
    // it would be lost. The further zero pushed after them ends the list of variables.
    std::string env("PATH=C:\\DOS", 12);
    env += std::string("COMSPEC=C:\\COMMAND.COM", 23);
    env.push_back('\0');
    if (opt_.dos == Dos::V5) {
        // From version 3 on, DOS stores the word 1 and the full path of the program behind the
        // environment, and a program can find its own file by it. The two bytes are given as a
        // counted string because the second is zero.
        env += std::string("\x01\x00", 2) + path;
        env.push_back('\0');
    } else if (mem_[linear(kEnvSegment, static_cast<uint16_t>(env.size()))] == 1 &&
               mem_[linear(kEnvSegment, static_cast<uint16_t>(env.size() + 1))] == 0) {
        env.push_back('\x02');  // what follows must not pass for the word 1
    }
    std::memcpy(mem_ + linear(kEnvSegment, 0), env.data(), env.size());
    uint8_t* psp = mem_ + linear(kPspSegment, 0);
    std::memset(psp, 0, 256);
    psp[0] = 0xCD, psp[1] = 0x20;
    psp[2] = static_cast<uint8_t>(top), psp[3] = static_cast<uint8_t>(top >> 8);
    psp[5] = 0x9A;  // far call to DOS
    // The first five entries stand for the standard handles and the rest are free. The loop over
    // handles_ near the end of this method must open the same five, or the table in memory and the
    // calls would disagree.
    static const uint8_t table[kHandles] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(psp + 0x18, table, kHandles);
    psp[0x2C] = static_cast<uint8_t>(kEnvSegment), psp[0x2D] = kEnvSegment >> 8;
    psp[0x32] = kHandles;
    // A far pointer to the handle table, offset first: it leads back to offset 18h in this same
    // segment.
    psp[0x34] = 0x18, psp[0x35] = 0, psp[0x36] = static_cast<uint8_t>(kPspSegment), psp[0x37] = kPspSegment >> 8;
    psp[0x50] = 0xCD, psp[0x51] = 0x21, psp[0x52] = 0xCB;
    std::memset(psp + 0x5D, ' ', 11);
    std::memset(psp + 0x6D, ' ', 11);
    // The length byte at 80h is still 0 from the memset, so this carriage return makes an empty
    // command line.
    psp[0x81] = 0x0D;

    std::memcpy(mem_ + linear(load_segment, 0), exe.data() + header, size);
    image_begin_ = linear(load_segment, 0);
    image_end_ = image_begin_ + size;
    uint32_t relocations = word(6), table_at = word(0x18);
    // Each entry is an offset and a segment relative to the image, naming a word that holds a
    // segment. The load segment is added to that word: 0005h becomes 0A15h when the image is
    // loaded at 0A10h.
    for (uint32_t r = 0; r < relocations; ++r) {
        size_t at = table_at + r * 4;
        if (at + 4 > exe.size()) {
            rec_.failure = "the relocation table runs past the file";
            return false;
        }
        uint32_t where = linear(static_cast<uint16_t>(word(at + 2) + load_segment), word(at));
        uint16_t v = static_cast<uint16_t>(mem_[where] | mem_[where + 1] << 8);
        v = static_cast<uint16_t>(v + load_segment);
        mem_[where] = static_cast<uint8_t>(v), mem_[where + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Needs a block of at least 38h paragraphs, so that the segment computed from its top does not
    // fall below the prefix. It is written after the image and before the program runs, whose
    // stack may later overwrite it.
    if (opt_.dos == Dos::V2 && opt_.version2_path && block >= 0x38) {
        std::string p = path;
        p.push_back('\0');
        std::memcpy(mem_ + linear(static_cast<uint16_t>(top - 0x38), 9), p.data(), p.size());
    }

    for (int h = 0; h < 5; ++h) handles_[h].kind = Handle::CONSOLE;
    uint16_t ip = word(0x14), sp = word(0x10);
    set16(UC_X86_REG_CS, static_cast<uint16_t>(word(0x16) + load_segment));
    set_ip(ip);
    set16(UC_X86_REG_SS, static_cast<uint16_t>(word(0x0E) + load_segment));
    set16(UC_X86_REG_SP, sp);
    set16(UC_X86_REG_DS, kPspSegment);
    set16(UC_X86_REG_ES, kPspSegment);
    set16(UC_X86_REG_AX, 0);
    set16(UC_X86_REG_BX, 0);
    set16(UC_X86_REG_CX, 0x00FF);
    set16(UC_X86_REG_DX, kPspSegment);
    set16(UC_X86_REG_SI, ip);
    set16(UC_X86_REG_DI, sp);
    set16(UC_X86_REG_BP, 0x091C);
    // Interrupts enabled and the reserved bit 1 set. The direction flag is clear, which
    // bulk_string needs for its fast way.
    uint32_t flags = 0x0202;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    return true;
}

void Machine::classify(uint64_t address, uint32_t size, Entry& e) {
    const uint8_t* p = mem_ + address;
    unsigned i = 0, overrides = 0;
    bool rep = false, size_prefix = false;
    // Prefixes may come in any order and number, so they are consumed until another byte appears.
    // If nothing but prefixes is found, the instruction is treated as 90h, NOP.
    for (; i < size; ++i) {
        uint8_t b = p[i];
        if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) ++overrides;
        else if (b == 0xF2 || b == 0xF3) rep = true;
        else if (b == 0xF0) continue;
        else if (b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67) size_prefix = true;
        else break;
    }
    uint8_t op = i < size ? p[i] : 0x90;
    e.source = UC_X86_REG_DS;
    // When there are several overrides the last one counts. This concerns the source of a string
    // instruction alone; its destination is always ES:DI and cannot be overridden.
    for (unsigned k = 0; k < i; ++k) {
        if (p[k] == 0x26) e.source = UC_X86_REG_ES;
        if (p[k] == 0x2E) e.source = UC_X86_REG_CS;
        if (p[k] == 0x36) e.source = UC_X86_REG_SS;
        if (p[k] == 0x3E) e.source = UC_X86_REG_DS;
    }
    // C0h is a register form with reg 0. It keeps an immediate byte from being taken for a memory
    // operand, in the cost as well as in the check for 8086 instructions.
    uint8_t modrm = has_modrm(op) && i + 1 < size ? p[i + 1] : 0xC0;
    std::memcpy(&e.bytes, p, 8);
    e.opcode = op;
    e.length = static_cast<uint8_t>(size);
    e.cost = cycles_8088(op, modrm, size, overrides, rep && is_string(op));
    // This test comes first, so an unsuitable instruction does not get the handling of its group
    // as well; its kind alone is enough for on_code to report it.
    if (bad_8086(p, size, op, modrm, size_prefix)) e.kind = Entry::BAD;
    else if (op == 0xD2 || op == 0xD3) e.kind = Entry::SHIFT_CL;
    else if ((op >= 0x70 && op < 0x80) || (op >= 0xE0 && op <= 0xE3)) e.kind = Entry::JUMP;
    else if (rep && is_string(op)) e.kind = Entry::REP_STRING;
    else e.kind = Entry::PLAIN;
}

void Machine::on_code(uint64_t address, uint32_t size) {
    if (++rec_.instructions > opt_.instruction_limit) {
        fail("no end within " + std::to_string(opt_.instruction_limit) + " instructions, at " + where(address));
        return;
    }
    if (opt_.coverage) {
        // Combines this address with the one before, so the counters stand for transitions. The
        // previous address is kept shifted by one to tell A to B from B to A. The mask works only
        // when coverage_size is a power of two.
        uint64_t edge = (address * 0x9E3779B1u) ^ previous_;
        ++opt_.coverage[edge & (opt_.coverage_size - 1)];
        previous_ = address << 1;
    }
    // Keeps the 8-byte reads below, and the bytes of the longest x86 instruction, inside guest
    // memory.
    if (address + 16 > kMemory) {
        fail("code at the top of the address space");
        return;
    }
    if (address < image_begin_ || address >= image_end_) outside_ = true;
    engine_->code_pages[address >> 12] = true;
    if (!opt_.check_8086 && !opt_.profile) {
        // Only a REP string instruction still needs a look (bulk_string).
        uint8_t b = mem_[address];
        // The overrides are in the list because they may stand before the REP prefix. Anything
        // else is done here, which spares ordinary runs the cache lookup.
        if (b != 0xF2 && b != 0xF3 && b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E) return;
    }
    Entry& e = cache_[address];
    uint64_t now;
    std::memcpy(&now, mem_ + address, 8);
    if (e.kind == Entry::UNKNOWN || e.bytes != now || e.length != size) classify(address, size, e);
    if (jump_pending_) {
        // The cost of a jump is settled one instruction late, when it is known where the CPU went.
        // A taken jump whose target is the very next instruction counts as not taken.
        if (address != jump_next_) rec_.cycles_8088 += jump_taken_;
        jump_pending_ = false;
    }
    if (opt_.profile) {
        ++rec_.opcodes[e.opcode];
        rec_.cycles_8088 += e.cost.base;
    }
    bool bad = false;
    switch (e.kind) {
        case Entry::BAD:
            bad = true;
            break;
        case Entry::SHIFT_CL: {
            uint8_t cl = static_cast<uint8_t>(reg16(UC_X86_REG_CX));
            if (opt_.profile) rec_.cycles_8088 += static_cast<uint64_t>(e.cost.per_count) * cl;
            // The 8086 shifts by the whole of CL, a 386 by its low five bits. With CL 33 the one
            // shifts 33 times and the other once, so the results may differ from 32 on.
            bad = cl >= 32;
            break;
        }
        case Entry::JUMP:
            jump_pending_ = true;
            jump_next_ = address + size;
            jump_taken_ = e.cost.taken;
            break;
        case Entry::REP_STRING: {
            uint16_t cx = reg16(UC_X86_REG_CX);
            // The final call, CX found 0: the instruction's 9-cycle start
            // instead of an iteration.
            if (cx == 0) {
                // The base cost was already added above, so this replaces it: with 17 per
                // iteration, 17 + (9 - 17) leaves 9. The sum is unsigned and a negative step wraps
                // round to the right value.
                if (opt_.profile) rec_.cycles_8088 += 9 - e.cost.base;
            } else if (e.opcode == 0xAA || e.opcode == 0xAB || e.opcode == 0xA4 || e.opcode == 0xA5) {
                // STOS and MOVS leave no flags behind and have no early end, so their whole effect
                // is known at the start. The other string instructions go on one iteration at a
                // time.
                bulk_string(e, address, cx);
            }
            break;
        }
        default:
            break;
    }
    if (bad && opt_.check_8086) {
        ++rec_.non8086_count;
        if (rec_.non8086.size() < 16 &&
            std::find(bad_addresses_.begin(), bad_addresses_.end(), address) == bad_addresses_.end()) {
            bad_addresses_.push_back(address);
            std::string s = where(address);
            for (unsigned k = 0; k < size; ++k) s += " " + hex(mem_[address + k], 2);
            if (e.kind == Entry::SHIFT_CL) s += " (CL " + std::to_string(reg16(UC_X86_REG_CX) & 0xFF) + ")";
            rec_.non8086.push_back(s);
        }
    }
}

// REP STOS and REP MOVS done at once, at the code hook's first call: Unicorn
// runs a REP instruction one iteration at a time (some 80 ns each), and the
// stubs clear 100 KB at start-up. The result is the 8086's: byte by byte
// forward (DF clear; else the iterations run one by one), offsets wrapping
// within their segments, an overlapping MOVSB repeating what it has just
// written. The counts are those of the iterations one by one: the code
// hook would have been called once per iteration and once with CX 0. CX
// is left 0, so that the instruction itself then does nothing. The
// translations of code the writes reach are dropped, as a write by the
// CPU would drop them.
void Machine::bulk_string(const Entry& e, uint64_t address, uint16_t count) {
    uint32_t flags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    if (flags & 0x400) return;  // DF: the slow way
    const unsigned width = e.opcode & 1 ? 2 : 1;
    const bool move = e.opcode == 0xA4 || e.opcode == 0xA5;
    uint16_t es = reg16(UC_X86_REG_ES), di = reg16(UC_X86_REG_DI);
    uint16_t src_seg = move ? reg16(e.source) : 0, si = move ? reg16(UC_X86_REG_SI) : 0;
    uint16_t ax = reg16(UC_X86_REG_AX);
    const uint32_t bytes = static_cast<uint32_t>(count) * width;
    for (uint32_t k = 0; k < bytes; ++k) {
        uint8_t v = move ? mem_[linear(src_seg, static_cast<uint16_t>(si + k))]
                         : static_cast<uint8_t>(width == 2 && (k & 1) ? ax >> 8 : ax);
        mem_[linear(es, static_cast<uint16_t>(di + k))] = v;
    }
    uint32_t first = linear(es, di), last = linear(es, static_cast<uint16_t>(di + bytes - 1));
    // When the offsets wrapped, the last byte lies below the first: 20h bytes from FFF0h end at
    // 000Fh. The written range is then in two parts, and the whole segment is taken in its place.
    if (last < first || bytes >= 0x10000) first = linear(es, 0), last = linear(es, 0xFFFF);
    for (uint32_t page = first >> 12; page <= last >> 12; ++page) {
        // One page that ever held code is enough to drop the whole written range, so the search
        // ends there. For plain data buffers nothing is dropped, which keeps large clears cheap.
        if (engine_->code_pages[page]) {
            uc_ctl_remove_cache(uc_, first, last + 1);
            break;
        }
    }
    set16(UC_X86_REG_DI, static_cast<uint16_t>(di + bytes));
    if (move) set16(UC_X86_REG_SI, static_cast<uint16_t>(si + bytes));
    set16(UC_X86_REG_CX, 0);
    // on_code has already counted one call. With CX 5 this gives 1 + 5 = 6: five iterations and
    // the closing call with CX 0.
    rec_.instructions += count;
    if (opt_.profile) {
        rec_.opcodes[e.opcode] += count;
        // The first iteration is already in the sum. REP STOSB with CX 5 costs 10 there, then 4 *
        // 10 + 9 here, 59 in all, the same as five iterations and the start.
        rec_.cycles_8088 += static_cast<uint64_t>(count - 1) * e.cost.base + 9;
    }
    // The jump in the count can pass the limit without another call of the hook, so it is checked
    // again at once.
    if (rec_.instructions > opt_.instruction_limit)
        fail("no end within " + std::to_string(opt_.instruction_limit) + " instructions, at " + where(address));
}

void Machine::create(uint8_t ah, std::string& line) {
    std::string name, key;
    uint16_t attributes = reg16(UC_X86_REG_CX);
    if (!string_at(reg16(UC_X86_REG_DS), reg16(UC_X86_REG_DX), &name)) return;
    line += " " + quoted(name) + " attr " + hex(attributes, 2);
    int e = resolve(name, &key);
    if (e < 0) return;
    if (e) return error(static_cast<uint16_t>(e), line);
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
        // This is the difference between the two functions: 5Bh refuses an existing name with 50h,
        // while 3Ch goes on and empties the file.
        if (ah == 0x5B) return error(0x50, line);
        if (it->second.directory() || (it->second.attributes & READ_ONLY)) return error(5, line);
        if (is_open(key)) return fail("3Ch over the open file " + key);
    }
    // The handle is looked for before the node is touched, so running out of handles leaves an
    // existing file with its contents.
    int h = open_handle();
    if (h < 0) return error(4, line);
    Node& n = nodes_[key];
    n.data.clear();
    // The directory and volume label bits are masked out, so this call cannot make a node that
    // other calls would treat as a directory.
    n.attributes = static_cast<uint8_t>(attributes & (READ_ONLY | HIDDEN | SYSTEM | ARCHIVE));
    n.date = opt_.date, n.time = opt_.time;
    Handle& hd = handles_[h];
    hd.kind = Handle::FILE;
    hd.key = key;
    hd.pos = 0;
    hd.read = hd.write = true;
    hd.dirty = true;
    ok(static_cast<uint16_t>(h));
    line += " -> h" + std::to_string(h);
}

// Serves one INT 21h. Registers are read at entry, and each case builds its log line as it goes. A
// break leads to the common end, where the line is stored; the plain returns are for runs that
// have failed or ended, and for the paths that store their own line.
void Machine::dos_call() {
    uint16_t ax = reg16(UC_X86_REG_AX), bx = reg16(UC_X86_REG_BX), cx = reg16(UC_X86_REG_CX),
             dx = reg16(UC_X86_REG_DX), ds = reg16(UC_X86_REG_DS);
    uint8_t ah = ax >> 8, al = ax & 0xFF;
    std::string line = hex(ah, 2);
    auto handle = [&](uint16_t h) -> Handle* {
        line += " h" + std::to_string(h);
        if (h >= kHandles || handles_[h].kind == Handle::FREE) {
            error(6, line);
            return nullptr;
        }
        return &handles_[h];
    };

    // MS-DOS's check for Ctrl-C at a console call.
    if ((ah == 0x02 || ah == 0x08) && opt_.break_after_writes >= 0 && !break_done_ &&
        file_writes_ >= opt_.break_after_writes) {
        break_done_ = true;
        rec_.calls.push_back("Ctrl-C at " + line);
        if (handler_set_) {
            break_pending_ = true;
            uc_emu_stop(uc_);
        } else {
            end(0, true);
        }
        return;
    }
    // MS-DOS 2 does not know these functions and reports no error by carry: it returns AL 0 with
    // carry clear. A program that uses 5Bh must therefore look at the version first, since this
    // answer looks like success.
    if (opt_.dos == Dos::V2 && ah > 0x57) {
        set16(UC_X86_REG_AX, ax & 0xFF00);
        carry(false);
        rec_.calls.push_back(line + " -> unknown to MS-DOS 2 (AL 0)");
        return;
    }

    std::string name, key;
    switch (ah) {
        case 0x02:
            rec_.console.push_back(static_cast<char>(dx & 0xFF));
            set16(UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | (dx & 0xFF)));
            line += " " + hex(dx & 0xFF, 2);
            break;
        case 0x08: {
            uint8_t key_byte = 0x1A;
            if (key_index_ < opt_.keys.size()) {
                key_byte = static_cast<uint8_t>(opt_.keys[key_index_++]);
            } else if (++past_end_ > kPastEndReads) {
                return fail("the keys ran out: " + std::to_string(kPastEndReads) + " reads past their end");
            }
            set16(UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | key_byte));
            line += " -> " + hex(key_byte, 2);
            break;
        }
        case 0x25:
            line += hex(al, 2);
            mem_[al * 4] = static_cast<uint8_t>(dx), mem_[al * 4 + 1] = static_cast<uint8_t>(dx >> 8);
            mem_[al * 4 + 2] = static_cast<uint8_t>(ds), mem_[al * 4 + 3] = static_cast<uint8_t>(ds >> 8);
            // The address is also kept outside guest memory, because run() needs it to enter the
            // handler and must know whether the program has set one at all.
            if (al == 0x23) handler_set_ = true, handler_seg_ = ds, handler_off_ = dx;
            break;
        case 0x30:
            // AL holds the major version and AH the minor one in binary: 0B02h is major 2 and
            // minor 0Bh, which is 11.
            if (opt_.dos == Dos::V5) ax = 0x0005, line += " -> 5.00";
            else ax = 0x0B02, line += " -> 2.11";
            set16(UC_X86_REG_AX, ax);
            set16(UC_X86_REG_BX, 0xFF00);
            set16(UC_X86_REG_CX, 0);
            break;
        case 0x3C:
        case 0x5B:
            create(ah, line);
            break;
        case 0x3D: {
            line += hex(al, 2);
            if (!string_at(ds, dx, &name)) return;
            line += " " + quoted(name);
            // The low three bits choose 0 for reading, 1 for writing and 2 for both. The sharing
            // bits above them appear in the log but have no effect.
            unsigned access = al & 7;
            if (access > 2) {
                error(0x0C, line);
                break;
            }
            bool failed;
            auto it = existing(name, &key, line, &failed);
            if (failed) return;
            if (it == nodes_.end()) break;
            if (it->second.directory() || (access != 0 && (it->second.attributes & READ_ONLY))) {
                error(5, line);
                break;
            }
            int h = open_handle();
            if (h < 0) {
                error(4, line);
                break;
            }
            handles_[h] = Handle();
            handles_[h].kind = Handle::FILE;
            handles_[h].key = key;
            handles_[h].read = access != 1;
            handles_[h].write = access != 0;
            ok(static_cast<uint16_t>(h));
            line += " -> h" + std::to_string(h);
            break;
        }
        case 0x3E: {
            Handle* h = handle(bx);
            if (!h) break;
            close(*h);
            ok(ax);
            line += " -> ok";
            break;
        }
        case 0x3F: {
            Handle* h = handle(bx);
            line += " n" + std::to_string(cx);
            if (!h) break;
            if (h->kind != Handle::FILE) return fail("a read from the device handle " + std::to_string(bx));
            if (!h->read) {
                error(5, line);
                break;
            }
            uint8_t* p;
            if (!buffer(ds, dx, cx, &p)) return;
            const Bytes& data = nodes_[h->key].data;
            // A position at or past the end reads 0 bytes, and that is a success: the program
            // learns of the end of the file from AX, not from carry.
            uint32_t n = h->pos >= data.size() ? 0 : std::min<uint32_t>(cx, static_cast<uint32_t>(data.size() - h->pos));
            std::memcpy(p, data.data() + h->pos, n);
            h->pos += n;
            ok(static_cast<uint16_t>(n));
            line += " -> " + std::to_string(n);
            break;
        }
        case 0x40: {
            Handle* h = handle(bx);
            line += " n" + std::to_string(cx);
            if (!h) break;
            uint8_t* p;
            if (!buffer(ds, dx, cx, &p)) return;
            if (h->kind == Handle::CONSOLE) {
                if (bx != 1) return fail("a write to the device handle " + std::to_string(bx));
                rec_.console.append(reinterpret_cast<const char*>(p), cx);
                ok(cx);
                line += " -> " + std::to_string(cx);
                break;
            }
            if (!h->write) {
                error(5, line);
                break;
            }
            Bytes& data = nodes_[h->key].data;
            uint64_t end = static_cast<uint64_t>(h->pos) + cx;
            // A write of no bytes sets the file's length to the current position, in either
            // direction; growth is filled with zeros.
            if (cx == 0) {
                if (h->pos > data.size() && h->pos - data.size() > free_) {
                    error(0x1D, line);  // no room to extend to the position
                    break;
                }
                // The old size is given back before the new one is taken, so one formula serves
                // both ways: cutting 100 bytes to 40 raises the free space by 60.
                free_ += data.size();
                data.resize(h->pos, 0);
                free_ -= data.size();
                h->dirty = true;
                ok(0);
                line += " -> cut at " + std::to_string(h->pos);
                break;
            }
            uint64_t n = cx;
            // A full disk gives a short write with carry clear, so the program has to compare AX
            // with CX. With 100 bytes in the file, 50 free and the position at 120, the file can
            // reach 150, so 30 bytes are written.
            if (end > data.size() && end - data.size() > free_) {
                uint64_t room = data.size() + free_;
                n = room > h->pos ? room - h->pos : 0;
            }
            if (n > 0) {
                uint64_t new_end = h->pos + n;
                if (new_end > data.size()) {
                    free_ -= new_end - data.size();
                    data.resize(new_end, 0);
                }
                std::memcpy(data.data() + h->pos, p, n);
                h->pos += static_cast<uint32_t>(n);
                h->dirty = true;
                ++file_writes_;
            }
            ok(static_cast<uint16_t>(n));
            line += " -> " + std::to_string(n);
            break;
        }
        case 0x41: {
            if (!string_at(ds, dx, &name)) return;
            line += " " + quoted(name);
            bool failed;
            auto it = existing(name, &key, line, &failed);
            if (failed) return;
            if (it == nodes_.end()) break;
            if (it->second.directory() || (it->second.attributes & READ_ONLY)) {
                error(5, line);
                break;
            }
            // Deleting a file that is still open fails the run instead of returning an error:
            // handles refer to files by key, and one without its node would break the later calls.
            if (is_open(key)) return fail("41h deletes the open file " + key);
            free_ += it->second.data.size();
            nodes_.erase(it);
            ok(ax);
            line += " -> ok";
            break;
        }
        case 0x42: {
            line += hex(al, 2);
            Handle* h = handle(bx);
            uint32_t offset = static_cast<uint32_t>(cx) << 16 | dx;
            // In the program's own file, positions from the end of the
            // image its header declares, where an appended archive starts:
            // so that two programs of different sizes log alike.
            auto position = [&](uint32_t at) {
                bool own = h && h->kind == Handle::FILE && h->key == opt_.program;
                if (!own) return hex(at, 8);
                return at >= program_size_ ? "image+" + hex(at - program_size_, 8)
                                           : "image-" + hex(program_size_ - at, 8);
            };
            line += " " + (al == 0 ? position(offset) : hex(offset, 8));
            if (!h) break;
            if (h->kind != Handle::FILE) return fail("a seek on the device handle " + std::to_string(bx));
            if (al > 2) {
                error(1, line);
                break;
            }
            uint32_t base = al == 0 ? 0 : al == 1 ? h->pos : static_cast<uint32_t>(nodes_[h->key].data.size());
            // The addition wraps at 32 bits, which is how a negative offset works: FFFFFFFCh from
            // the end is four bytes before it. Positions past the end are accepted, and what
            // follows depends on the next read or write.
            h->pos = base + offset;
            set16(UC_X86_REG_DX, static_cast<uint16_t>(h->pos >> 16));
            ok(static_cast<uint16_t>(h->pos));
            line += " -> " + position(h->pos);
            break;
        }
        case 0x43: {
            line += hex(al, 2);
            if (al != 0) return fail("43" + hex(al, 2) + "h is not served");
            if (!string_at(ds, dx, &name)) return;
            line += " " + quoted(name);
            bool failed;
            auto it = existing(name, &key, line, &failed);
            if (failed) return;
            if (it == nodes_.end()) break;
            set16(UC_X86_REG_CX, it->second.attributes);
            ok(ax);
            line += " -> attr " + hex(it->second.attributes, 2);
            break;
        }
        case 0x4C:
            line += " " + hex(al, 2);
            // Stored here because end() is followed by a return that skips the common end, and the
            // exit call should still be the last line of the log.
            rec_.calls.push_back(line);
            end(al, false);
            return;
        case 0x56: {
            std::string to, to_key;
            if (!string_at(ds, dx, &name) || !string_at(reg16(UC_X86_REG_ES), reg16(UC_X86_REG_DI), &to)) return;
            line += " " + quoted(name) + " " + quoted(to);
            bool failed;
            auto it = existing(name, &key, line, &failed);
            if (failed) return;
            if (it == nodes_.end()) break;
            int e = resolve(to, &to_key);
            if (e < 0) return;
            if (e) {
                error(static_cast<uint16_t>(e), line);
                break;
            }
            if (it->second.directory() || nodes_.count(to_key)) {
                error(5, line);
                break;
            }
            if (is_open(key)) return fail("56h renames the open file " + key);
            // Copied before the erase, which makes the iterator invalid. The file keeps its bytes,
            // date and attributes under the new name.
            Node n = it->second;
            nodes_.erase(it);
            nodes_[to_key] = n;
            ok(ax);
            line += " -> ok";
            break;
        }
        case 0x57: {
            line += hex(al, 2);
            Handle* h = handle(bx);
            if (!h) break;
            if (h->kind != Handle::FILE) return fail("57h on the device handle " + std::to_string(bx));
            Node& n = nodes_[h->key];
            if (al == 0) {
                set16(UC_X86_REG_CX, n.time);
                set16(UC_X86_REG_DX, n.date);
                ok(ax);
                line += " -> time " + hex(n.time, 4) + " date " + hex(n.date, 4);
            } else if (al == 1) {
                n.time = cx, n.date = dx;
                // Tells close() to leave the date just set alone. A later write marks the handle
                // again, so a program has to write first and set the time last.
                h->dirty = false;
                ok(ax);
                line += " time " + hex(cx, 4) + " date " + hex(dx, 4) + " -> ok";
            } else {
                error(1, line);
            }
            break;
        }
        default:
            return fail("int 21h function " + hex(ax, 4) + "h is not served (before " + where() + ")");
    }
    rec_.calls.push_back(line);
}

// The engines of this thread, the latest used first.
Engine* Machine::engine_for(const Bytes& key) {
    // One pool for each thread, so engines are not shared and no lock is needed.
    static thread_local std::vector<std::unique_ptr<Engine>> pool;
    for (size_t i = 0; i < pool.size(); ++i)
        if (pool[i]->key == key && !pool[i]->outside) {
            // Moves the engine found to the front and shifts those before it back by one: with the
            // third of A, B, C found, the order becomes C, A, B. The last in the pool is then the
            // one unused for longest.
            std::rotate(pool.begin(), pool.begin() + static_cast<long>(i), pool.begin() + static_cast<long>(i) + 1);
            return pool[0].get();
        }
    auto e = std::make_unique<Engine>();
    e->key = key;
    e->mem = static_cast<uint8_t*>(std::malloc(kMemory));
    e->cache = static_cast<Entry*>(std::calloc(kMemory, sizeof(Entry)));
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &e->uc) != UC_ERR_OK) return nullptr;
    uc_mem_map_ptr(e->uc, 0, kMemory, UC_PROT_ALL, e->mem);
    uc_hook code, intr;
    // A begin of 1 above an end of 0 is Unicorn's way to say all addresses. The Engine's own
    // address is passed, and it stays valid when the pool moves its pointers about.
    uc_hook_add(e->uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::code_hook), e.get(), 1, 0);
    uc_hook_add(e->uc, &intr, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::intr_hook), e.get(), 1, 0);
    // Keep a few: the stub and the reference, each with a name field or two.
    for (size_t i = 0; i < pool.size(); ++i)
        if (pool[i]->outside) pool.erase(pool.begin() + static_cast<long>(i--));
    if (pool.size() >= 4) pool.pop_back();
    pool.insert(pool.begin(), std::move(e));
    return pool[0].get();
}

Record Machine::run(const Bytes& exe) {
    // The key: the bytes the header declares as the file, which is what the
    // loader reads (an archive behind them is not part of it).
    uint32_t last = exe.size() >= 4 ? static_cast<uint32_t>(exe[2] | exe[3] << 8) : 0;
    uint32_t pages = exe.size() >= 6 ? static_cast<uint32_t>(exe[4] | exe[5] << 8) : 0;
    uint32_t declared = pages * 512 - (last ? 512 - last : 0);
    // Declared sizes beyond the real end are clipped. Since the archive is left out, runs of one
    // stub over many archives share an engine.
    Bytes key(exe.begin(), exe.begin() + static_cast<long>(std::min<size_t>(exe.size(), declared)));
    engine_ = engine_for(key);
    if (!engine_) {
        rec_.failure = "uc_open failed";
        return rec_;
    }
    engine_->machine = this;
    uc_ = engine_->uc, mem_ = engine_->mem, cache_ = engine_->cache;
    // Every register from zero: the upper halves of the 32-bit ones too,
    // which a run before may have left set.
    static const int zeroed[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                                 UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP};
    for (int r : zeroed) {
        uint32_t zero = 0;
        uc_reg_write(uc_, r, &zero);
    }
    set16(UC_X86_REG_FS, 0);
    set16(UC_X86_REG_GS, 0);
    free_ = opt_.disk_free;
    if (!load(exe)) return rec_;
    // The translations of whatever the last run changed in the image, and
    // of anything outside it, are dropped: the loader has written those
    // bytes afresh.
    if (!engine_->image.empty()) {
        const uint8_t* now = mem_ + engine_->image_at;
        // Both images have the same length and place, as the key is the same. Each stretch of
        // differing bytes is dropped by itself, so translations of code the program left alone
        // survive.
        for (size_t i = 0; i < engine_->image.size();) {
            if (engine_->image[i] == now[i]) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < engine_->image.size() && engine_->image[j] != now[j]) ++j;
            uc_ctl_remove_cache(uc_, engine_->image_at + i, engine_->image_at + j);
            i = j;
        }
    }
    engine_->image.assign(mem_ + image_begin_, mem_ + image_end_);
    engine_->image_at = image_begin_;
    for (;;) {
        uint16_t cs = reg16(UC_X86_REG_CS);
        // The end address lies above guest memory and is not reached, and time and count are
        // unlimited. The CPU stops through the hooks, by an error or by an instruction such as
        // HLT.
        uc_err err = uc_emu_start(uc_, linear(cs, ip()), 0x1FFFFF, 0, 0);
        if (err != UC_ERR_OK) {
            if (rec_.failure.empty()) rec_.failure = std::string(uc_strerror(err)) + " at " + where();
            break;
        }
        if (rec_.ended || !rec_.failure.empty()) break;
        if (break_pending_) {
            // int 23h as the CPU would take it, returning to the int 21h.
            break_pending_ = false;
            uint16_t ss = reg16(UC_X86_REG_SS), sp = reg16(UC_X86_REG_SP);
            uint16_t flags = reg16(UC_X86_REG_FLAGS);
            // The saved IP points back at the two-byte INT 21h and not behind it, so when the
            // handler returns by IRET the interrupted console call is made again. break_done_
            // keeps that second call from raising another Ctrl-C.
            uint16_t frame[3] = {static_cast<uint16_t>(ip() - 2), reg16(UC_X86_REG_CS), flags};
            // Counting down pushes the flags first, then CS, then IP, which leaves them in the
            // order IRET takes them off. SP wraps within the stack segment.
            for (int k = 2; k >= 0; --k) {
                sp = static_cast<uint16_t>(sp - 2);
                uint32_t at = linear(ss, sp);
                mem_[at] = static_cast<uint8_t>(frame[k]), mem_[at + 1] = static_cast<uint8_t>(frame[k] >> 8);
            }
            set16(UC_X86_REG_SP, sp);
            // Clears the interrupt and trap flags, as the CPU does on entry to an interrupt; the
            // saved copy on the stack keeps them for the return.
            uint32_t f = flags & ~0x0300u;
            uc_reg_write(uc_, UC_X86_REG_EFLAGS, &f);
            set16(UC_X86_REG_CS, handler_seg_);
            set_ip(handler_off_);
            continue;
        }
        rec_.failure = "the CPU stopped (HLT?) at " + where();
        break;
    }
    // What the run left in its image, for the next run to compare.
    engine_->image.assign(mem_ + image_begin_, mem_ + image_end_);
    engine_->outside = outside_;
    engine_->machine = nullptr;
    rec_.files = nodes_;
    return rec_;
}

}  // namespace

Node& Disk::put(const std::string& path, const Bytes& data, uint16_t date, uint16_t time, uint8_t attributes) {
    // Makes each directory on the path: for W/SUB/A.TXT these are W and W/SUB. resolve() needs
    // them, as it refuses a file whose parent has no node. Paths use "/" and must be in the
    // upper-case form resolve() produces to be found.
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        Node& d = nodes[path.substr(0, at)];
        d.attributes = DIRECTORY;
        d.date = date, d.time = time;
    }
    Node& n = nodes[path];
    n.data = data;
    n.date = date, n.time = time;
    n.attributes = attributes;
    return n;
}

void Disk::directory(const std::string& path) {
    // The search starts one past the last separator found. For W/SUB it marks W first; then
    // nothing more is found, and substr with npos takes the whole path as the last directory.
    for (size_t at = 0; at != std::string::npos;) {
        at = path.find('/', at + 1);
        nodes[path.substr(0, at)].attributes = DIRECTORY;
    }
}

Record run(const Disk& disk, const Options& options) {
    Machine m(disk, options);
    auto it = disk.nodes.find(options.program);
    if (it == disk.nodes.end() || it->second.directory()) {
        Record r;
        r.failure = "no program " + options.program + " on the disk";
        return r;
    }
    return m.run(it->second.data);
}

// Checks the outcome first, then the calls in order, then the files, and names the first thing
// that differs; an empty string means alike. Instruction counts, cycles and the 8086 findings are
// not compared, so two programs of different speed can still agree.
std::string first_difference(const Record& a, const Record& b) {
    if (a.failure != b.failure) return "failure \"" + a.failure + "\" vs \"" + b.failure + "\"";
    if (a.ended != b.ended || a.ended_by_break != b.ended_by_break) return "the way the run ended";
    if (a.exit_code != b.exit_code)
        return "exit code " + std::to_string(a.exit_code) + " vs " + std::to_string(b.exit_code);
    if (a.console != b.console) return "console \"" + a.console + "\" vs \"" + b.console + "\"";
    // Goes to the longer of the two logs, with "(none)" for a missing line, so a log that merely
    // stops early is reported at the first extra call.
    for (size_t i = 0; i < std::max(a.calls.size(), b.calls.size()); ++i) {
        std::string x = i < a.calls.size() ? a.calls[i] : "(none)", y = i < b.calls.size() ? b.calls[i] : "(none)";
        if (x != y) return "call " + std::to_string(i) + ": " + x + " vs " + y;
    }
    for (const auto& [k, n] : a.files) {
        auto it = b.files.find(k);
        if (it == b.files.end()) return k + " only in the first";
        if (n.data != it->second.data) return "bytes of " + k;
        if (n.date != it->second.date || n.time != it->second.time) return "time of " + k;
        if (n.attributes != it->second.attributes) return "attributes of " + k;
    }
    // The loop above sees just the files of the first record, so this one looks for those that
    // exist in the second alone.
    for (const auto& [k, n] : b.files)
        if (!a.files.count(k)) return k + " only in the second";
    return "";
}

std::map<std::string, Bytes> file_bytes(const Record& r, const std::string& skip) {
    std::map<std::string, Bytes> out;
    for (const auto& [k, n] : r.files)
        if (!n.directory() && k != skip) out[k] = n.data;
    return out;
}

std::string summary(const Record& r) {
    std::string s = "failure: " + (r.failure.empty() ? std::string("none") : r.failure) +
                    "; exit code " + std::to_string(r.exit_code) + "; console \"" + r.console + "\"; last calls:";
    // The last eight calls are shown, or all of them when there are fewer; the test keeps the
    // unsigned subtraction from wrapping.
    size_t from = r.calls.size() > 8 ? r.calls.size() - 8 : 0;
    for (size_t i = from; i < r.calls.size(); ++i) s += "\n  " + r.calls[i];
    for (const std::string& b : r.non8086) s += "\n  not 8086: " + b;
    return s;
}

}  // namespace doscpu

// Unicorn 2.0.1 never frees the bitmaps it keeps of pages that hold both
// code and data (the stubs' data lies beside their code); under
// LeakSanitizer those are its leaks, not the harness's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn.so\n"; }
