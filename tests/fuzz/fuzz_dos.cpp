// Differential fuzz target: the MS-DOS stub (8086 assembly) against the
// core's own MS-DOS build, on the in-process CPU (dos_cpu/dos_cpu.h). The
// input becomes an archive as for fuzz_stub (fuzz_stub.h); an input that is
// a whole self-extracting file (an MZ or ELF stub in front, as the seeds of
// fuzz/read-corpus are) gives the archive behind its stub, every prompt
// answered Y. The archive goes behind each stub, its name field set, and
// runs under MS-DOS 5.00 and 2.11; a directory file "A" (read-only with
// bit 4) is there when the input asks for it. Any difference between the
// two records (exit code, console, files with times and attributes, the
// int 21h calls), a run that fails in the harness, or an instruction of the
// stub that the 8086 does not have, aborts.
//
// The target is built without the sanitizers (see tests/dos_cpu.cmake): the
// fuzzer is guided by the stub's own paths, each edge between two of its
// instructions a counter in libFuzzer's extra counters.
//
// The stub file is KIV_DOS_STUB from the environment, else the build's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/executable.h"
#include "archive/member_header.h"
#include "archive/name_field.h"
#include "dos_cpu.h"
#include "fuzz_stub.h"

__attribute__((section("__libfuzzer_extra_counters"))) uint8_t stub_edges[1 << 16];

namespace {

using doscpu::Bytes;

Bytes read_stub(const char* path) {
    Bytes b;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    if (b.empty() || !mksfx::set_name_field(b, "X.EXE")) {
        std::fprintf(stderr, "fuzz_dos: no stub with a name field at %s\n", path);
        std::abort();
    }
    return b;
}

const Bytes& stub() {
    static const Bytes b = read_stub(std::getenv("KIV_DOS_STUB") ? std::getenv("KIV_DOS_STUB") : KIV_DOS_STUB_FILE);
    return b;
}
const Bytes& reference() {
    static const Bytes b = read_stub(KIV_DOS_REF_FILE);
    return b;
}

doscpu::Record run(const Bytes& program, const fuzz::Input& in, const std::string& keys, doscpu::Dos dos,
                   bool check) {
    doscpu::Disk disk;
    Bytes file = program;
    file.insert(file.end(), in.archive.begin(), in.archive.end());
    disk.put("W/X.EXE", file);
    if (in.file_a) disk.put("W/A", {'a'}, doscpu::dos_date(2001, 2, 3), doscpu::dos_time(4, 5, 6),
                            in.read_only_a ? doscpu::ARCHIVE | doscpu::READ_ONLY : doscpu::ARCHIVE);
    doscpu::Options o;
    o.dos = dos;
    o.keys = keys;
    o.check_8086 = check;
    o.profile = false;
    o.instruction_limit = 400000000;
    if (check) o.coverage = stub_edges, o.coverage_size = sizeof stub_edges;
    return doscpu::run(disk, o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in = fuzz::decode_input(data, size);
    std::string keys = in.keys;
    Bytes whole(data, data + size);
    if (mksfx::executable_kind(whole) != mksfx::ExecutableKind::NEITHER) {
        long at = mksfx::stub_size(whole);
        if (at > 0) {
            in = fuzz::Input();
            in.archive.assign(whole.begin() + at, whole.end());
            keys = std::string(16, 'Y');
        }
    }
    if (size == 0 || !fuzz::sizes_bounded(in.archive)) return -1;  // -1: not added to the corpus
    // The Linux stub answers N when its input ends; DOS reads on, so the
    // keys are padded with N for every prompt an input of this size can ask.
    keys.resize(keys.size() + 512, keys.empty() ? 'N' : keys[0]);
    for (doscpu::Dos dos : {doscpu::Dos::V5, doscpu::Dos::V2}) {
        const char* version = dos == doscpu::Dos::V5 ? "MS-DOS 5.00" : "MS-DOS 2.11";
        doscpu::Record a = run(reference(), in, keys, dos, false);
        doscpu::Record b = run(stub(), in, keys, dos, true);
        a.files.erase("W/X.EXE"), b.files.erase("W/X.EXE");
        std::string difference = doscpu::first_difference(a, b);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s: the stub and the reference differ: %s\nreference: %s\nstub: %s\n", version,
                         difference.c_str(), doscpu::summary(a).c_str(), doscpu::summary(b).c_str());
            std::abort();
        }
        if (!b.failure.empty() || !b.ended) {
            std::fprintf(stderr, "%s: the run failed: %s\n", version, doscpu::summary(b).c_str());
            std::abort();
        }
        if (b.non8086_count != 0) {
            std::fprintf(stderr, "%s: the stub ran %llu instructions the 8086 does not have: %s\n", version,
                         static_cast<unsigned long long>(b.non8086_count), doscpu::summary(b).c_str());
            std::abort();
        }
    }
    return 0;
}
