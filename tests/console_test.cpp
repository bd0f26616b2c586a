// The program at a terminal, inside pipelines, and on broken or exhausted
// streams: prompts arrive before each wait, and every fault still ends in a
// clean exit.
#include "support.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// --- Pipes, with standard input held open -------------------------------

TEST(Pipe, EachPromptArrivesBeforeItsWait)
{
    Child child;
    const std::string ask_name = typical_through("INPUT NAME:\n");
    ASSERT_TRUE(child.wait_for(ask_name)) << "no name prompt while the program waits";
    EXPECT_TRUE(same_text(ask_name, child.out()));
    EXPECT_FALSE(child.exited());

    child.send("Ada\n");
    const std::string ask_count = typical_through("INPUT LOOP COUNT:\n");
    ASSERT_TRUE(child.wait_for(ask_count))
        << "no greeting and count prompt while the program waits";
    EXPECT_TRUE(same_text(ask_count, child.out()));
    EXPECT_FALSE(child.exited());

    child.send("7\n");
    const Result r = child.finish();
    EXPECT_TRUE(clean_exit(r));
    EXPECT_TRUE(same_text(typical(), r.out));
}

// Input that answers both prompts, with standard input left open after it: the
// run must end without waiting for more. The count's digits end at the first
// byte that is not one, line feed or not.
struct Open {
    const char* label;
    std::string input;
    std::string verdict;
};

void PrintTo(const Open& o, std::ostream* os)
{
    *os << o.label;
}

class HeldOpen : public testing::TestWithParam<Open> { };

TEST_P(HeldOpen, NeedsNoFurtherInput)
{
    const Open& o = GetParam();
    Child child;
    child.send(o.input);
    const Result r = child.finish(seconds(10));
    EXPECT_TRUE(clean_exit(r));
    EXPECT_TRUE(same_text(transcript("Ada", o.verdict), r.out));
}

INSTANTIATE_TEST_SUITE_P(Pipe, HeldOpen,
    testing::Values(Open{"OneLine", "Ada 7\n", ok("7")},
        Open{"CountThenLetterNoLineFeed", "Ada 7x", ok("7")},
        Open{"CountThenSpaceNoLineFeed", "Ada 7 ", ok("7")},
        Open{"NotANumberNoLineFeed", "Ada x", bad}),
    row_name<Open>);

// --- A pseudo-terminal ------------------------------------------------------

// The program on a pseudo-terminal set up as a user has it: canonical input
// with echo, and line feeds shown as CR LF.
struct Terminal {
    int fd = -1;
    pid_t pid = -1;
    std::string screen;

    Terminal()
    {
        std::vector<std::string> words = command();
        std::vector<char*> argv = pointers(words);
        pid = forkpty(&fd, nullptr, nullptr, nullptr);
        if (pid == 0) {
            termios mode{};
            tcgetattr(0, &mode);
            mode.c_lflag |= ECHO | ICANON;
            mode.c_oflag |= OPOST | ONLCR;
            tcsetattr(0, TCSANOW, &mode);
            std::signal(SIGPIPE, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) {
            close(fd);
        }
    }

    // Reads until the screen holds `text`; false if the terminal closes or time runs out.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (screen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !read_some(50)) {
                return false;
            }
        }
        return true;
    }

    // One read; false once the other side has closed.
    bool read_some(int timeout_ms)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return true;
        }
        std::array<char, 4096> buf{};
        const ssize_t got = read(fd, buf.data(), buf.size());
        if (got > 0) {
            screen.append(buf.data(), static_cast<size_t>(got));
            return true;
        }
        return got < 0 && errno == EINTR; // EIO once the program has closed the terminal
    }

    void type(const std::string& keys) const
    {
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen until the program ends by itself; fails if it does not
    // within `limit` (it is then waiting for input that will not come).
    testing::AssertionResult ends(std::chrono::milliseconds limit = seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && read_some(50)) { }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return testing::AssertionFailure() << "the program did not end: still waiting";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return testing::AssertionFailure() << "wait status " << status;
        }
        return testing::AssertionSuccess();
    }
};

// Wine's console takes the terminal over, so these hold only for Linux builds.
#define SKIP_UNDER_WINE()                                                                          \
    if (on_windows()) {                                                                            \
        GTEST_SKIP() << "not under Wine: its console takes the terminal over";                     \
    }

TEST(Terminal, SessionTypedLineByLine)
{
    SKIP_UNDER_WINE();
    Terminal t;
    ASSERT_GE(t.pid, 0) << "forkpty failed";
    const std::string ask_name = crlf(typical_through("INPUT NAME:\n"));
    const std::string ask_count = crlf(typical_through("INPUT LOOP COUNT:\n"));
    const std::string echo_name = "Ada\r\n";
    EXPECT_TRUE(t.wait_for(ask_name)) << "no name prompt on the terminal";
    t.type("Ada\n");
    EXPECT_TRUE(t.wait_for(ask_name + echo_name + ask_count.substr(ask_name.size())))
        << "no greeting and count prompt on the terminal";
    t.type("7\n");
    EXPECT_TRUE(t.ends());

    // The terminal shows line feeds as CR LF, and echoes each answer right after its prompt.
    std::string expected = crlf(typical());
    expected.insert(ask_name.size(), echo_name);
    expected.insert(ask_count.size() + echo_name.size(), "7\r\n");
    EXPECT_TRUE(same_text(expected, t.screen));
}

// Ctrl-D at the name prompt ends the input for the rest of the run: the count
// prompt must not wait, although a terminal, unlike a pipe, could give more.
TEST(Terminal, EndOfInputAtNamePromptStaysTheEnd)
{
    SKIP_UNDER_WINE();
    Terminal t;
    ASSERT_GE(t.pid, 0) << "forkpty failed";
    ASSERT_TRUE(t.wait_for(crlf(typical_through("INPUT NAME:\n"))));
    t.type("\x04"); // VEOF on an empty line: a read of 0 bytes
    EXPECT_TRUE(t.ends());
    EXPECT_TRUE(same_text(crlf(transcript("", bad)), t.screen));
}

// --- Broken and exhausted streams -----------------------------------------

struct Fault {
    const char* label;
    Output out;
    bool sigpipe_ignored;
    bool may_die_of_sigpipe; // the platform may end a writer to a pipe without a reader
};

void PrintTo(const Fault& f, std::ostream* os)
{
    *os << f.label;
}

class Faults : public testing::TestWithParam<Fault> { };

TEST_P(Faults, EndCleanly)
{
    const Fault& f = GetParam();
    Options opts;
    opts.out = f.out;
    opts.sigpipe_ignored = f.sigpipe_ignored;
    const Result r = run("Ada\n7\n", opts);
    if (f.may_die_of_sigpipe && r.signal == SIGPIPE) {
        EXPECT_TRUE(r.err.empty()) << r.err;
        return;
    }
    EXPECT_TRUE(clean_exit(r));
}

INSTANTIATE_TEST_SUITE_P(Output, Faults,
    testing::Values(Fault{"FullDevice", Output::full, false, false},
        Fault{"Closed", Output::closed, false, false},
        Fault{"ReaderGone", Output::broken, false, true},
        Fault{"ReaderGoneSigpipeIgnored", Output::broken, true, false}),
    row_name<Fault>);

TEST(InputFault, ClosedIsLikeEmpty)
{
    Options opts;
    opts.in_closed = true;
    const Result r = run("", opts);
    EXPECT_TRUE(clean_exit(r));
    EXPECT_TRUE(same_text(transcript("", bad), r.out));
}

// --- Long names -------------------------------------------------------------

constexpr long mib = 1L << 20;

TEST(LongName, SixtyFourMebibytesGreetedWhole)
{
    const std::string name(64 * mib, 'n');
    const Result r = run(name + " 3\n");
    EXPECT_TRUE(clean_exit(r));
    EXPECT_TRUE(same_text(transcript(name, ok("3")), r.out));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORKSHEET_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WORKSHEET_ASAN 1
#endif

TEST(LongName, StorageRunningOutKeepsWhatWasRead)
{
#ifdef WORKSHEET_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    if (command().size() > 1) {
        GTEST_SKIP() << "the emulator (" << command().front()
                     << ") needs more address space of its own than the limit allows";
    }
    Options opts;
    opts.address_limit = 64 * mib;
    // Digits, so that a count read after the failure (which must not happen)
    // would find the rest of the name and confirm it.
    const std::string name(256 * mib, '1');
    const Result r = run(name + " 5\n", opts); // a count that is never read
    EXPECT_TRUE(clean_exit(r));

    const std::string hello = typical_through("INPUT NAME:\n") + "Hello ";
    const size_t start = r.out.find(hello) == 0 ? hello.size() : r.out.size();
    const size_t kept = r.out.find_first_not_of('1', start) - start;
    EXPECT_GT(kept, 0U) << "the greeting carries nothing of the name";
    EXPECT_LT(kept, name.size()) << "the limit did not bite";
    EXPECT_TRUE(same_text(transcript(std::string(kept, '1'), bad), r.out));
}

} // namespace
