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
#include "process.h"

namespace {

using fixture::Bytes;

class PtyRun {
public:
    // Runs the stub in cwd as the session leader of a fresh terminal.
    PtyRun(const std::string& sfx, const std::string& cwd) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        ::tcgetattr(slave_, &initial_);
        pid_ = ::fork();
        if (pid_ == 0) {
            struct rlimit none = {0, 0};  // no core file from SIGQUIT
            ::setrlimit(RLIMIT_CORE, &none);
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, 0), ::dup2(slave_, 1), ::dup2(slave_, 2);
            ::close(master_), ::close(slave_);
            if (::chdir(cwd.c_str()) != 0) _exit(126);
            ::execl(sfx.c_str(), sfx.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    pid_t pid() const { return pid_; }

    // Reads the terminal's output until it holds `what`; false after 10 s.
    bool wait_for(const std::string& what) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (output_.find(what) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) output_.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }

    // Waits until the stub has taken the terminal out of canonical mode,
    // that is until it sits in its key read.
    bool wait_for_key_mode() {
        for (int i = 0; i < 500; ++i) {
            if (!(mode().c_lflag & ICANON)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    struct termios mode() const {
        struct termios t;
        ::tcgetattr(slave_, &t);
        return t;
    }
    const struct termios& initial() const { return initial_; }

    // The wait status of the finished child; -1 when it is still running
    // after 10 s.
    int finish() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                drain();
                return status;
            }
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    const std::string& output() const { return output_; }

private:
    void drain() {
        struct pollfd p = {master_, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1) {
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<size_t>(n));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    struct termios initial_ {};
    std::string output_;
};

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
