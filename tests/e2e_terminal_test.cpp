// The stub at a terminal: the real binary on the slave side of a
// pseudo-terminal, the test typing on the master side. A prompt must take a
// single key with no Enter and no echo, and the terminal's mode must be the
// same as before once the run is over, or once Ctrl-C has ended it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/name_field.h"
#include "process.h"
#include "pty_run.h"

namespace {

using fixture::Bytes;
using fixture::PtyRun;

struct TerminalBox {
    fixture::TempDir dir;
    std::string sfx = dir / "test.sfx";
    std::string out = dir / "out";
    TerminalBox() {
        Bytes file = fixture::read_file(fixture::build_path("sfxstub"));
        EXPECT_TRUE(mksfx::set_name_field(file, "TEST.EXE"));
        Bytes archive = fixture::archive({fixture::stored("!", fixture::bytes("Note\r\n")),
                                          fixture::stored("b.bin", fixture::bytes("bbb"))});
        file.insert(file.end(), archive.begin(), archive.end());
        fixture::write_file(sfx, file, 0755);
        ::mkdir(out.c_str(), 0755);
    }
};

void expect_same_mode(const struct termios& got, const struct termios& want) {
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
    EXPECT_EQ(got.c_cc[VTIME], want.c_cc[VTIME]);
}

TEST(StubTerminal, SingleKeyWithoutEnterOrEcho) {
    TerminalBox box;
    PtyRun run(box.sfx, box.out);
    ASSERT_TRUE(run.wait_for("[Y/N] "));
    ASSERT_TRUE(run.wait_for_key_mode());
    // While the stub waits: no echo, no line buffering, Ctrl-C still live.
    EXPECT_FALSE(run.mode().c_lflag & ECHO);
    EXPECT_TRUE(run.mode().c_lflag & ISIG);
    // "q" is ignored and must not show, not even when it arrives while the
    // stub is between two reads of the same prompt; "y" alone, with no
    // Enter, answers.
    for (int i = 0; i < 200; ++i) run.type("q");
    run.type("y");
    ASSERT_TRUE(run.wait_for("b.bin ."));
    int status = run.finish();
    ASSERT_NE(status, -1) << "still running: " << run.output();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // (The terminal turns each LF into CR LF on its way out.)
    EXPECT_NE(run.output().find("Note\r\r\n[Y/N] Y "), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find('q'), std::string::npos) << run.output();
    expect_same_mode(run.mode(), run.initial());
    EXPECT_EQ(fixture::read_file(box.out + "/b.bin"), fixture::bytes("bbb"));
}

// N after a notice ends the run at once: the terminal is put back on the way
// out, whichever comes first.
TEST(StubTerminal, AnswerNRestoresTheTerminal) {
    TerminalBox box;
    PtyRun run(box.sfx, box.out);
    ASSERT_TRUE(run.wait_for("[Y/N] "));
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("n");
    int status = run.finish();
    ASSERT_NE(status, -1) << "still running: " << run.output();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(run.output().find("[Y/N] N "), std::string::npos) << run.output();
    expect_same_mode(run.mode(), run.initial());
}

TEST(StubTerminal, CtrlCAtAPromptRestoresTheTerminal) {
    TerminalBox box;
    PtyRun run(box.sfx, box.out);
    ASSERT_TRUE(run.wait_for("[Y/N] "));
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("\x03");
    int status = run.finish();
    ASSERT_NE(status, -1) << "still running: " << run.output();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    expect_same_mode(run.mode(), run.initial());
    struct stat st;
    EXPECT_NE(::stat((box.out + "/b.bin").c_str(), &st), 0);
}

// The other signals that end a run, sent while the stub waits at a prompt
// with the terminal in its key mode: the process ends by that signal and
// the terminal is as it was before.
TEST(StubTerminal, SignalsAtAPromptRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TerminalBox box;
        PtyRun run(box.sfx, box.out);
        ASSERT_TRUE(run.wait_for("[Y/N] "));
        ASSERT_TRUE(run.wait_for_key_mode());
        ::kill(run.pid(), sig);
        int status = run.finish();
        ASSERT_NE(status, -1) << "still running: " << run.output();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        expect_same_mode(run.mode(), run.initial());
    }
}

}  // namespace
