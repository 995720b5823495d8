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
const std::string kTrailing = "a component that ends in a dot or a blank, which Windows drops";
const std::string kCharacter = "a character that Windows names cannot hold (one of <>:\"|?*)";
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
// Windows decodes the name from the OEM code page: the stub writes the
// file under the characters (path, in UTF-8), mksfx's extract under the
// name's own bytes.
Verdict decoded(const std::string& path) {
    Verdict v = file(path);
    v.decoded = true;
    return v;
}
// A name the stub is not run on, as what it makes of it depends on more
// than the name; mksfx still refuses it (why) or lets it through ("").
Verdict unjudged(const std::string& why = "", const std::string& outcome = kStops) {
    return {Verdict::UNJUDGED, "", why, why.empty() ? "" : outcome};
}

std::vector<Row> make_rows() {
    const std::string z("\0", 1);
    std::vector<Row> r = {
        // Ways out of the working directory, which both stubs refuse, in
        // either separator; MS-DOS path forms on Linux too, so that one
        // archive gives one console on both.
        {"../E.TXT", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"../EVIL", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"..\\x", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"..\\X.TXT", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"A/../../B", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"A\\..\\B", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"sub\\..\\..\\x", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"sub/../../up.txt", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"..\\E.TXT", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"SUB\\..\\..\\E.TXT", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"SUB/../../E.TXT", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"SUB/../X", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"SUB/..", {refused(kDotDot), refused(kDotDot), refused(kDotDot)}},
        {"/R.TXT", {refused(kAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"/ETC/X", {refused(kAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"/tmp/kivsfx-abs", {refused(kAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"/SUB/../R.TXT", {refused(kAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\R.TXT", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\x", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\DOS\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"C:E.TXT", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"C:X.TXT", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"C:x", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"SUB\\C:E.TXT", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        // Control bytes would reach the terminal: shown as "?", refused.
        // A zero byte would cut the name created off from the one shown
        // (W/A.TXT and W/NU are there: no question is asked).
        {"X\x1b[2J.TXT", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A\x1b[2JB", {refused(kControl), refused(kControl), refused(kControl)}},
        {"a\rb", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A" + z + "B", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A\x7f", {refused(kControl), refused(kControl), refused(kControl)}},
        {"a\x1b]0;x\x07.txt", {refused(kControl), refused(kControl), refused(kControl)}},
        {"EVIL.BAT\rGOOD.TXT", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A\nB\bC\tD", {refused(kControl), refused(kControl), refused(kControl)}},
        {"\x07\x01\x1f.TXT", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A\x7f.TXT", {refused(kControl), refused(kControl), refused(kControl)}},
        {"NU" + z + "HIDDEN.TXT", {refused(kControl), refused(kControl), refused(kControl)}},
        {"A.TXT" + z, {refused(kControl), refused(kControl), refused(kControl)}},
        // Names of no file.
        {"", {refused("an empty name"), refused("an empty name"), refused("an empty name")}},
        {".", {refused(kNoFile), refused(kNoFile), refused(kNoFile)}},
        {"SUB/.", {refused(kNoFile), refused(kNoFile), refused(kNoFile)}},
        {"A/.", {refused(kNoFile), refused(kNoFile), refused(kNoFile)}},
        {"sub/.", {refused(kNoFile), refused(kNoFile), refused(kNoFile)}},
        {"A\\", {file(), refused(kNoFile), refused(kNoFile)}},
        // MS-DOS devices, in any case, component and extension, padded with
        // blanks or not, and the MS-DOS stub's temporary base: files on Linux.
        {"CON", {file(), device("CON"), refused("the device name CON")}},
        {"con.txt", {file(), device("CON"), refused("the device name CON")}},
        {"C ON", {file(), device("CON"), refused("the device name CON")}},
        {"CO N.TXT", {file(), device("CON"), refused("the device name CON")}},
        {"C ON.TXT", {file(), device("CON"), refused("the device name CON")}},
        {"PRN", {file(), device("PRN"), refused("the device name PRN")}},
        {"AUX.DAT", {file(), device("AUX"), refused("the device name AUX")}},
        {"NUL", {file(), device("NUL"), refused("the device name NUL")}},
        {"nul.txt", {file(), device("NUL"), refused("the device name NUL")}},
        {"COM1", {file(), device("COM1"), refused("the device name COM1")}},
        {"COM9.X", {file(), device("COM9"), refused("the device name COM9")}},
        {"LPT1", {file(), device("LPT1"), refused("the device name LPT1")}},
        {"Lpt3.X", {file(), device("LPT3"), refused("the device name LPT3")}},
        {"LPT9.TXT", {file(), device("LPT9"), refused("the device name LPT9")}},
        {"CLOCK$", {file(), device("CLOCK$"), refused("the device name CLOCK$")}},
        {"SUB\\NUL.TXT", {file(), device("NUL"), refused("the device name NUL")}},
        {"SUB\\AUX.DAT", {file(), device("AUX"), refused("the device name AUX")}},
        {"SUB/clock$", {file(), device("CLOCK$"), refused("the device name CLOCK$")}},
        {"AUX\\X.TXT", {file(), device("AUX"), refused("the device name AUX")}},
        {"KIVSFX$.000", {file(), refused(kTempBase), refused(kTempBase)}},
        {"kivsfx$.TMP", {file(), refused(kTempBase), refused(kTempBase)}},
        {"KIVSFX$.001", {file(), refused(kTempBase), refused(kTempBase)}},
        {"kivsfx$.001", {file(), refused(kTempBase), refused(kTempBase)}},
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
        {"...", {file(), unjudged("not an MS-DOS 8.3 name (...)", kShortens), refused(kTrailing)}},
        // C1 bytes (0x80 to 0x9F) are letters of the MS-DOS code page: kept
        // by both stubs, and escaped only in what mksfx prints. (The MS-DOS
        // emulators hand them back translated: the in-process CPU runs them.)
        {"A\x9b" "2JB", {file(), file_not_emulated(), decoded("A\xC2\xA2" "2JB")}},
        {"\x9a" "BER.TXT", {file(), file_not_emulated(), decoded("\xC3\x9C" "BER.TXT")}},
        {"A\x9d" "0;X\x9c", {file(), unjudged("not an MS-DOS 8.3 name (A\\x9D0;X\\x9C)", kShortens), decoded("A\xC2\xA5" "0;X\xC2\xA3")}},
        // Files in directories that are there; small letters.
        {"SUB/A.TXT", {file(), file(), file()}},
        {"SUB\\IN.TXT", {file(), file(), file()}},
        {"SUB\\A.TXT", {file(), file(), file()}},
        {"A\\B", {file(), unjudged(), unjudged()}},
        // Two separators in a row: one to DOSBox, none to the CPU's DOS.
        {"./X/./Y//A", {file("X/Y/A"), unjudged(kEmpty, kOneSeparator), refused(kTrailing)}},
        {"SUB\\.\\X.TXT", {file(), file("SUB/X.TXT"), refused(kTrailing)}},
        {"SUB\\\\X.TXT", {file(), unjudged(kEmpty, kOneSeparator), refused(kEmpty)}},
        {"SUB//X.TXT", {file("SUB/X.TXT"), unjudged(kEmpty, kOneSeparator), refused(kEmpty)}},
        {"low.txt", {file(), file(), file()}},
        // What Windows reads otherwise than the name says, or takes for
        // something other than a file: characters that Win32 names cannot
        // hold, a stream of a file, a component that ends in a dot or a
        // blank (W/TRAIL is there), its two console names, COM and LPT with
        // a superscript digit, network and device paths.
        {"A<B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A<B.TXT)", kShortens), refused(kCharacter)}},
        {"A>B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A>B.TXT)", kShortens), refused(kCharacter)}},
        {"A\"B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A\"B.TXT)", kShortens), refused(kCharacter)}},
        {"A|B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A|B.TXT)", kShortens), refused(kCharacter)}},
        {"A?B.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A?B.TXT)", kShortens), refused(kCharacter)}},
        {"A*.TXT", {file(), unjudged("not an MS-DOS 8.3 name (A*.TXT)", kShortens), refused(kCharacter)}},
        {"A.TXT:S", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"A.TXT::$DATA", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"TRAIL.", {file(), unjudged("not an MS-DOS 8.3 name (TRAIL.)", kShortens), refused(kTrailing)}},
        {"TRAIL ", {file(), unjudged("not an MS-DOS 8.3 name (TRAIL )", kShortens), refused(kTrailing)}},
        {"SUB\\DOT.\\X.TXT", {file(), unjudged("not an MS-DOS 8.3 name (DOT.)", kShortens), refused(kTrailing)}},
        {"SUB\\BLANK \\X.TXT", {file(), unjudged("not an MS-DOS 8.3 name (BLANK )", kShortens), refused(kTrailing)}},
        {"CONIN$", {file(), file(), refused("the device name CONIN$")}},
        {"conout$.txt", {file(), file(), refused("the device name CONOUT$")}},
        {"SUB\\CONIN$.X", {file(), file(), refused("the device name CONIN$")}},
        {"CON.", {file(), device("CON"), refused("the device name CON")}},
        {"NUL ", {file(), device("NUL"), refused("the device name NUL")}},
        {"AUX.TXT.", {file(), device("AUX"), refused("the device name AUX")}},
        {"COM\xFD", {file(), file_not_emulated(), refused("the Windows device name COM\xFD")}},
        {"lpt\xFD.TXT", {file(), file_not_emulated(), refused("the Windows device name lpt\xFD")}},
        {"\\\\SERVER\\SHARE\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"//SERVER/SHARE/X.TXT", {refused(kAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\\\?\\C:\\X.TXT", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"\\\\.\\CON", {refused(kDosAbsolute), refused(kAbsolute), refused(kAbsolute)}},
        {"C:\\X.TXT", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        {"Z:..\\E.TXT", {refused(kDrive), refused(kDrive), refused(kDrive)}},
        // Bytes from 0x80 up are characters of the OEM code page (437) on
        // Windows: the file bears the character (here in UTF-8), the
        // console shows the byte. Names that only look like devices.
        {"B\x82.TXT", {file(), file_not_emulated(), decoded("B\xC3\xA9.TXT")}},
        {"\x8E\x99\x9A\xE1.TXT", {file(), file_not_emulated(), decoded("\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F.TXT")}},
        {"COM\xFDX.TXT", {file(), file_not_emulated(), decoded("COM\xC2\xB2X.TXT")}},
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
        run.console = "\r\n" + shown(row.name) + " Write Error";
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
