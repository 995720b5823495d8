// The table of member names (see name_table.h).
#include "name_table.h"

#include <set>

namespace names {

const char* const kStops = "the extractor stops at it with \"Write Error\"";
const char* const kShortens = "MS-DOS shortens such a name or refuses it";

namespace {

const std::string kDotDot = "a \"..\" component in its name";
const std::string kAbsolute = "an absolute name";
const std::string kDosAbsolute = "an absolute name on MS-DOS (a leading \"\\\")";
const std::string kDrive = "a \":\" in its name (an MS-DOS drive)";
const std::string kControl = "a control character in its name";
const std::string kNoFile = "a name that ends in no file name";
const std::string kTempBase = "the base KIVSFX$, which the MS-DOS extractor keeps for its temporary files";
const std::string kEmpty = "an empty component in its name";
const std::string kOneSeparator = "MS-DOS reads two separators as one or refuses the name";

// The stub writes the file; path "" is the name itself (on MS-DOS with "/"
// for "\").
Verdict file(const std::string& path = "") { return {Verdict::FILE, path, "", ""}; }
Verdict file_not_emulated() {
    Verdict v = file();
    v.emulated = false;
    return v;
}
// The stub refuses the name, and mksfx says why.
Verdict refused(const std::string& why) { return {Verdict::REFUSED, "", why, kStops}; }
// A name that is no 8.3 name: the stub writes it shortened (path), or DOS
// refuses it (path ""); mksfx refuses it either way.
Verdict not_83(const std::string& part, const std::string& path = "") {
    return {path.empty() ? Verdict::REFUSED : Verdict::FILE, path, "not an MS-DOS 8.3 name (" + part + ")", kShortens};
}
Verdict device(const std::string& device) { return refused("the MS-DOS device name " + device); }
Verdict directory() { return {Verdict::DIRECTORY, "", "", ""}; }
// The Windows stub refuses it (mksfx says nothing of Windows files).
Verdict win_refused() { return {Verdict::REFUSED, "", "", ""}; }
// A name the stub is not run on, as what it makes of it depends on more
// than the name; mksfx still refuses it (why) or lets it through ("").
Verdict unjudged(const std::string& why = "", const std::string& outcome = kStops) {
    return {Verdict::UNJUDGED, "", why, why.empty() ? "" : outcome};
}
// The MS-DOS stub finds a directory under a name whose last component is
// ".", asks whether to overwrite it, and cannot create it.
Verdict asks_then_refused(const std::string& why) {
    Verdict v = refused(why);
    v.asks = true;
    return v;
}

std::vector<Row> make_rows() {
    const std::string z("\0", 1);
    std::vector<Row> r = {
        // Ways out of the working directory, which both stubs refuse, in
        // either separator; MS-DOS path forms on Linux too, so that one
        // archive gives one console on both.
        {"../E.TXT", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"../EVIL", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"..\\x", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"..\\X.TXT", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"A/../../B", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"A\\..\\B", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"sub\\..\\..\\x", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"sub/../../up.txt", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"..\\E.TXT", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"SUB\\..\\..\\E.TXT", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"SUB/../../E.TXT", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"SUB/../X", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"SUB/..", {refused(kDotDot), refused(kDotDot), win_refused()}},
        {"/R.TXT", {refused(kAbsolute), refused(kAbsolute), win_refused()}},
        {"/ETC/X", {refused(kAbsolute), refused(kAbsolute), win_refused()}},
        {"/tmp/kivsfx-abs", {refused(kAbsolute), refused(kAbsolute), win_refused()}},
        {"/SUB/../R.TXT", {refused(kAbsolute), refused(kAbsolute), win_refused()}},
        {"\\R.TXT", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"\\x", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"\\DOS\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"C:E.TXT", {refused(kDrive), refused(kDrive), win_refused()}},
        {"C:X.TXT", {refused(kDrive), refused(kDrive), win_refused()}},
        {"C:x", {refused(kDrive), refused(kDrive), win_refused()}},
        {"SUB\\C:E.TXT", {refused(kDrive), refused(kDrive), win_refused()}},
        // Control bytes would reach the terminal: shown as "?", refused.
        // A zero byte would cut the name created off from the one shown
        // (W/A.TXT and W/NU are there: no question is asked).
        {"X\x1b[2J.TXT", {refused(kControl), refused(kControl), win_refused()}},
        {"A\x1b[2JB", {refused(kControl), refused(kControl), win_refused()}},
        {"a\rb", {refused(kControl), refused(kControl), win_refused()}},
        {"A" + z + "B", {refused(kControl), refused(kControl), win_refused()}},
        {"A\x7f", {refused(kControl), refused(kControl), win_refused()}},
        {"a\x1b]0;x\x07.txt", {refused(kControl), refused(kControl), win_refused()}},
        {"EVIL.BAT\rGOOD.TXT", {refused(kControl), refused(kControl), win_refused()}},
        {"A\nB\bC\tD", {refused(kControl), refused(kControl), win_refused()}},
        {"\x07\x01\x1f.TXT", {refused(kControl), refused(kControl), win_refused()}},
        {"A\x7f.TXT", {refused(kControl), refused(kControl), win_refused()}},
        {"NU" + z + "HIDDEN.TXT", {refused(kControl), refused(kControl), win_refused()}},
        {"A.TXT" + z, {refused(kControl), refused(kControl), win_refused()}},
        // Names of no file.
        {"", {refused("an empty name"), refused("an empty name"), win_refused()}},
        {".", {refused(kNoFile), asks_then_refused(kNoFile), win_refused()}},
        {"SUB/.", {refused(kNoFile), asks_then_refused(kNoFile), win_refused()}},
        // (On MS-DOS what these make depends on directories that are not there.)
        {"A/.", {refused(kNoFile), unjudged(kNoFile), win_refused()}},
        {"sub/.", {refused(kNoFile), unjudged(kNoFile), win_refused()}},
        {"A\\", {file(), refused(kNoFile), win_refused()}},
        // MS-DOS devices, in any case, component and extension, padded with
        // blanks or not, and the MS-DOS stub's temporary base: files on Linux.
        {"CON", {file(), device("CON"), win_refused()}},
        {"con.txt", {file(), device("CON"), win_refused()}},
        {"C ON", {file(), device("CON"), win_refused()}},
        {"CO N.TXT", {file(), device("CON"), win_refused()}},
        {"C ON.TXT", {file(), device("CON"), win_refused()}},
        {"PRN", {file(), device("PRN"), win_refused()}},
        {"AUX.DAT", {file(), device("AUX"), win_refused()}},
        {"NUL", {file(), device("NUL"), win_refused()}},
        {"nul.txt", {file(), device("NUL"), win_refused()}},
        {"COM1", {file(), device("COM1"), win_refused()}},
        {"COM9.X", {file(), device("COM9"), win_refused()}},
        {"LPT1", {file(), device("LPT1"), win_refused()}},
        {"Lpt3.X", {file(), device("LPT3"), win_refused()}},
        {"LPT9.TXT", {file(), device("LPT9"), win_refused()}},
        {"CLOCK$", {file(), device("CLOCK$"), win_refused()}},
        {"SUB\\NUL.TXT", {file(), device("NUL"), win_refused()}},
        {"SUB\\AUX.DAT", {file(), device("AUX"), win_refused()}},
        {"SUB/clock$", {file(), device("CLOCK$"), win_refused()}},
        {"AUX\\X.TXT", {file(), device("AUX"), win_refused()}},
        {"KIVSFX$.000", {file(), refused(kTempBase), win_refused()}},
        {"kivsfx$.TMP", {file(), refused(kTempBase), win_refused()}},
        {"KIVSFX$.001", {file(), refused(kTempBase), win_refused()}},
        {"kivsfx$.001", {file(), refused(kTempBase), win_refused()}},
        // Names that only look like devices.
        {"CONX.TXT", {file(), file(), file()}},
        {"COM0.TXT", {file(), file(), file()}},
        {"LPT10.TXT", {file(), file(), file()}},
        {"CLOCK.TXT", {file(), file(), file()}},
        // Names that are no 8.3 names on MS-DOS, and fine on Linux. What
        // DOS makes of some differs from one DOS to another (a "+" taken,
        // dropped or refused; "..." taken for a directory), so that the
        // MS-DOS stub is not run on them.
        {"LONGFILENAME.TXT", {file(), not_83("LONGFILENAME.TXT", "LONGFILE.TXT"), file()}},
        {"SUB\\LONGFILENAME.TXT", {file(), not_83("LONGFILENAME.TXT", "SUB/LONGFILE.TXT"), file()}},
        {"SUB\\A+B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A+B.TXT)", kShortens), file()}},
        {"...", {file(), unjudged("not an MS-DOS 8.3 name (...)", kShortens), win_refused()}},
        // C1 bytes (0x80 to 0x9F) are letters of the MS-DOS code page: kept
        // by both stubs, and escaped only in what mksfx prints. (The MS-DOS
        // emulators hand them back translated: the in-process CPU runs them.)
        {"A\x9b" "2JB", {file(), file_not_emulated(), file("A\xC2\xA2" "2JB")}},
        {"\x9a" "BER.TXT", {file(), file_not_emulated(), file("\xC3\x9C" "BER.TXT")}},
        {"A\x9d" "0;X\x9c", {file(), unjudged("not an MS-DOS 8.3 name (A\\x9D0;X\\x9C)", kShortens), file("A\xC2\xA5" "0;X\xC2\xA3")}},
        // Files in directories that are there; small letters.
        {"SUB/A.TXT", {file(), file(), file()}},
        {"SUB\\IN.TXT", {file(), file(), file()}},
        {"SUB\\A.TXT", {file(), file(), file()}},
        {"A\\B", {file(), unjudged(), win_refused()}},
        // Two separators in a row: one to DOSBox, none to the CPU's DOS.
        {"./X/./Y//A", {file("X/Y/A"), unjudged(kEmpty, kOneSeparator), win_refused()}},
        {"SUB\\.\\X.TXT", {file(), file("SUB/X.TXT"), win_refused()}},
        {"SUB\\\\X.TXT", {file(), unjudged(kEmpty, kOneSeparator), win_refused()}},
        {"SUB//X.TXT", {file("SUB/X.TXT"), unjudged(kEmpty, kOneSeparator), win_refused()}},
        {"low.txt", {file(), file(), file()}},
        // What Windows reads otherwise than the name says, or takes for
        // something other than a file: characters that Win32 names cannot
        // hold, a stream of a file, a component that ends in a dot or a
        // blank (W/TRAIL is there), its two console names, COM and LPT with
        // a superscript digit, network and device paths.
        {"A<B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A<B.TXT)", kShortens), win_refused()}},
        {"A>B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A>B.TXT)", kShortens), win_refused()}},
        {"A\"B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A\"B.TXT)", kShortens), win_refused()}},
        {"A|B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A|B.TXT)", kShortens), win_refused()}},
        {"A?B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A?B.TXT)", kShortens), win_refused()}},
        {"A*.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A*.TXT)", kShortens), win_refused()}},
        {"A.TXT:S", {refused(kDrive), refused(kDrive), win_refused()}},
        {"A.TXT::$DATA", {refused(kDrive), refused(kDrive), win_refused()}},
        {"TRAIL.", {file(), unjudged("not an MS-DOS 8.3 name (TRAIL.)", kShortens), win_refused()}},
        {"TRAIL ", {file(), unjudged("not an MS-DOS 8.3 name (TRAIL )", kShortens), win_refused()}},
        {"SUB\\DOT.\\X.TXT", {file(), unjudged("not an MS-DOS 8.3 name (DOT.)", kShortens), win_refused()}},
        {"SUB\\BLANK \\X.TXT", {file(), unjudged("not an MS-DOS 8.3 name (BLANK )", kShortens), win_refused()}},
        {"CONIN$", {file(), file(), win_refused()}},
        {"conout$.txt", {file(), file(), win_refused()}},
        {"SUB\\CONIN$.X", {file(), file(), win_refused()}},
        {"CON.", {file(), device("CON"), win_refused()}},
        {"NUL ", {file(), device("NUL"), win_refused()}},
        {"AUX.TXT.", {file(), device("AUX"), win_refused()}},
        {"COM\xFD", {file(), file_not_emulated(), win_refused()}},
        {"lpt\xFD.TXT", {file(), file_not_emulated(), win_refused()}},
        {"\\\\SERVER\\SHARE\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"//SERVER/SHARE/X.TXT", {refused(kAbsolute), refused(kAbsolute), win_refused()}},
        {"\\\\?\\C:\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"\\\\.\\CON", {refused(kDosAbsolute), refused(kAbsolute), win_refused()}},
        {"C:\\X.TXT", {refused(kDrive), refused(kDrive), win_refused()}},
        {"Z:..\\E.TXT", {refused(kDrive), refused(kDrive), win_refused()}},
        // Bytes from 0x80 up are characters of the OEM code page (437) on
        // Windows: the file bears the character (here in UTF-8), the
        // console shows the byte. Names that only look like devices.
        {"B\x82.TXT", {file(), file_not_emulated(), file("B\xC3\xA9.TXT")}},
        {"\x8E\x99\x9A\xE1.TXT", {file(), file_not_emulated(), file("\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F.TXT")}},
        {"COM\xFDX.TXT", {file(), file_not_emulated(), file("COM\xC2\xB2X.TXT")}},
        {"CONIN.TXT", {file(), file(), file()}},
        {"A.B.C", {file(), unjudged("not an MS-DOS 8.3 name (A.B.C)", kShortens), file()}},
        // Directory entries: shown, nothing made, whatever the name.
        {"DOCS/", {directory(), directory(), directory()}},
        {"../", {directory(), directory(), directory()}},
        {"D\x1b/", {directory(), directory(), directory()}},
        {"A\x1b/", {directory(), directory(), directory()}},
    };
    for (Row& row : r)
        for (int h = 0; h < HOST_COUNT; ++h) {
            Verdict& v = row.on[h];
            if (v.stub != Verdict::FILE || !v.path.empty()) continue;
            v.path = row.name;
            if (h != LINUX)
                for (char& c : v.path)
                    if (c == '\\') c = '/';
        }
    return r;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The key two paths of one file share on a host.
std::string file_key(Host host, const std::string& path) { return host == LINUX ? path : upper(path); }

// Rows in groups that write no file twice, nor one of before().
std::vector<std::vector<const Row*>> groups(Host host, const std::vector<const Row*>& rows) {
    std::vector<std::vector<const Row*>> out;
    std::vector<std::set<std::string>> used;
    for (const Row* row : rows) {
        const Verdict& v = row->on[host];
        std::string key = v.stub == Verdict::FILE ? file_key(host, "W/" + v.path) : "";
        size_t g = 0;
        while (g < out.size() && !key.empty() && used[g].count(key)) ++g;
        if (g == out.size()) {
            out.emplace_back();
            used.emplace_back();
            for (auto& [path, data] : before()) used.back().insert(file_key(host, path));
        }
        out[g].push_back(row);
        if (!key.empty()) used[g].insert(key);
    }
    return out;
}

}  // namespace

const std::vector<Row>& rows() {
    static const std::vector<Row> table = make_rows();
    return table;
}

std::string shown(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

std::string stub_path(Host host, const std::string& path) { return host == DOS ? upper(path) : path; }

const Files& before() {
    static const Files files = {
        {"E.TXT", fixture::bytes("keep")},  {"W/SUB/F", fixture::bytes("f")}, {"W/X/Y/F", fixture::bytes("f")},
        {"W/A.TXT", fixture::bytes("old")}, {"W/NU", fixture::bytes("old")},  {"W/TRAIL", fixture::bytes("t")},
    };
    return files;
}

Bytes content_of(const Row& row) {
    return fixture::bytes("row " + std::to_string(&row - rows().data()) + "\r\n");
}

fixture::Member member_of(const Row& row) {
    if (!row.name.empty() && row.name.back() == '/') return fixture::directory(row.name.substr(0, row.name.size() - 1));
    return fixture::stored(row.name, content_of(row));
}

std::vector<StubRun> stub_runs(Host host) {
    std::vector<StubRun> runs;
    std::vector<const Row*> together;
    for (const Row& row : rows()) {
        const Verdict& v = row.on[host];
        if (v.stub == Verdict::UNJUDGED) continue;
        if (v.stub != Verdict::REFUSED) {
            together.push_back(&row);
            continue;
        }
        StubRun run;
        run.title = "refused " + std::to_string(&row - rows().data());
        run.archive = fixture::archive({member_of(row), fixture::stored("OK.TXT", fixture::bytes("fine"))});
        run.console = "\r\n" + shown(row.name) + (v.asks ? " Overwrite [Y/N] Y" : "") + " Write Error";
        run.exit_code = 1;
        run.after = before();
        run.rows = {&row};
        runs.push_back(run);
    }
    std::vector<const Row*> not_emulated;
    for (size_t i = 0; i < together.size(); ++i)
        if (!together[i]->on[host].emulated) not_emulated.push_back(together[i]), together.erase(together.begin() + i--);
    std::vector<std::vector<const Row*>> all = groups(host, together), apart = groups(host, not_emulated);
    for (std::vector<const Row*>& group : apart) all.push_back(group);
    for (const std::vector<const Row*>& group : all) {
        StubRun run;
        run.emulated = group.front()->on[host].emulated;
        run.title = "together " + std::to_string(runs.size());
        std::vector<fixture::Member> members;
        run.exit_code = 0;
        run.after = before();
        for (const Row* row : group) {
            const Verdict& v = row->on[host];
            members.push_back(member_of(*row));
            run.console += "\r\n" + shown(row->name) + (v.stub == Verdict::FILE ? " ." : " ");
            if (v.stub == Verdict::FILE) run.after["W/" + stub_path(host, v.path)] = content_of(*row);
        }
        run.console += "\r\n";
        run.archive = fixture::archive(members);
        run.rows = group;
        runs.push_back(run);
    }
    return runs;
}

std::vector<std::vector<const Row*>> accepted_groups(Host host) {
    std::vector<const Row*> accepted;
    for (const Row& row : rows())
        if (row.on[host].stub != Verdict::UNJUDGED && row.on[host].stub != Verdict::REFUSED && row.on[host].why.empty())
            accepted.push_back(&row);
    return groups(host, accepted);
}

std::vector<const Row*> refused_rows(Host host) {
    std::vector<const Row*> refused;
    for (const Row& row : rows())
        if (!row.on[host].why.empty()) refused.push_back(&row);
    return refused;
}

}  // namespace names
