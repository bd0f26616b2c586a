// Test support: child processes with pipes and deadlines, and transcript diffs.
#include "support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale> // and POSIX newlocale()
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// An empty variable counts as unset, so exporting WORKSHEET_LAUNCHER="" does not switch off a
// default launcher.
std::string setting(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

std::string program()
{
    return setting("WORKSHEET_BIN", WORKSHEET_DEFAULT_BIN);
}

std::vector<std::string> command()
{
    const std::string launcher = setting("WORKSHEET_LAUNCHER", WORKSHEET_DEFAULT_LAUNCHER);
    std::vector<std::string> words;
    if (!launcher.empty()) {
        // The launcher stays one word, spaces and all, and Child passes it to execve, which does
        // not search PATH. It must therefore be the path of an executable, without arguments.
        words.push_back(launcher);
    }
    words.push_back(program());
    return words;
}

std::string crlf(const std::string& text)
{
    std::string s;
    // A carriage return goes in even where one already stands: "a\r\n" becomes "a\r\r\n". Text
    // must come in with plain line feeds and be converted once.
    for (const char c : text) {
        if (c == '\n') {
            s += '\r';
        }
        s += c;
    }
    return s;
}

std::string native(const std::string& text)
{
    return on_windows() ? crlf(text) : text;
}

std::string testdata(const std::string& file)
{
    const std::string path = std::string(WORKSHEET_TESTDATA) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string bad = "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n";

std::string ok(const std::string& count)
{
    return "INPUT SUCCESS! LOOP COUNT IS " + count + "\n";
}

std::string typical()
{
    return native(testdata("typical.out"));
}

namespace {

// typical.out, as written here (line feeds), up to and including `text`.
std::string written_through(const std::string& text)
{
    const std::string whole = testdata("typical.out");
    const size_t at = whole.find(text);
    if (at == std::string::npos) {
        throw std::runtime_error("typical.out does not hold \"" + text + '"');
    }
    return whole.substr(0, at + text.size());
}

} // namespace

std::string typical_through(const std::string& text)
{
    return native(written_through(text));
}

// The pieces are cut from the line-feed text and converted together at the end; offsets taken from
// converted text would not fit `whole`. The tail starts just after the line for count 7, so
// `verdict` must bring its own line feed, as bad and ok() do.
std::string transcript(const std::string& name, const std::string& verdict)
{
    const std::string whole = testdata("typical.out");
    const std::string head = written_through("INPUT NAME:\n");
    const std::string tail = whole.substr(written_through(ok("7")).size());
    return native(head + "Hello " + name + "\n\n\nINPUT LOOP COUNT:\n" + verdict + tail);
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    // The one element beyond the words keeps its null and ends the list. The pointers hold only
    // while `words` lives and is not changed.
    std::vector<char*> v(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), v.begin(), [](std::string& w) { return w.data(); });
    return v;
}

const std::string missing_locale = "xx_NOWHERE.UTF-8";
const std::vector<std::string> locales{"", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", missing_locale};

testing::AssertionResult locale_present(const std::string& locale)
{
    if (locale.empty()) {
        return testing::AssertionSuccess();
    }
    locale_t handle = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    const bool loaded = handle != nullptr;
    if (loaded) {
        freelocale(handle);
    }
    // The made-up name turns the test round: loading it is the failure, since a run under it would
    // no longer show what a missing locale does.
    const bool wanted = locale != missing_locale;
    if (loaded == wanted) {
        return testing::AssertionSuccess();
    }
    if (!wanted) {
        return testing::AssertionFailure() << "locale " << locale << " exists, but should not";
    }
    const char* dir = std::getenv("LOCPATH");
    return testing::AssertionFailure() << "locale " << locale << " is not in LOCPATH ("
                                       << (dir != nullptr ? dir : "unset")
                                       << "), which the suite's locales fixture fills";
}

namespace {

// The runner's environment, with the locale set as `opts` asks.
std::vector<std::string> child_environment(const Options& opts)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        // rfind with position 0 is a prefix test. The inherited settings are dropped before new
        // ones are added, because a second LC_ALL or LANG in the list would leave it open which
        // one the child sees.
        const bool locale_var = var.rfind("LC_", 0) == 0 || var.rfind("LANG=", 0) == 0 ||
            var.rfind("LANGUAGE=", 0) == 0;
        if (opts.locale.empty() || !locale_var) {
            env.emplace_back(var);
        }
    }
    if (!opts.locale.empty()) {
        env.push_back("LC_ALL=" + opts.locale);
        env.push_back("LANG=" + opts.locale);
    }
#ifdef WORKSHEET_WINEPREFIX
    // The build's own Wine, started by the suite's fixture, and quiet.
    env.emplace_back("WINEPREFIX=" WORKSHEET_WINEPREFIX);
    env.emplace_back("WINEDEBUG=-all");
#endif
    return env;
}

void closefd(int& fd)
{
    if (fd >= 0) {
        close(fd);
    }
    // The -1 makes a second call harmless, and it is also how pump(), wait_for() and finish() know
    // that a stream has ended.
    fd = -1;
}

void pipe_or_die(std::array<int, 2>& fds)
{
    // Close-on-exec drops the child's spare copies of the pipe ends. Without it the child would
    // hold the write end of its own input and never read end of file. The copies that dup2 makes
    // on 0, 1 and 2 do not inherit the flag.
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
}

} // namespace

Child::Child(const Options& opts)
{
    // A child that stops reading must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::array<int, 2> in_pipe{-1, -1};
    std::array<int, 2> out_pipe{-1, -1};
    std::array<int, 2> err_pipe{-1, -1};
    if (!opts.in_closed) {
        pipe_or_die(in_pipe);
    }
    if (opts.out == Output::pipe || opts.out == Output::broken) {
        pipe_or_die(out_pipe);
    }
    if (opts.out == Output::broken) {
        // Closing the only read end before fork leaves no moment in which a write by the child
        // could succeed.
        closefd(out_pipe[0]);
    }
    pipe_or_die(err_pipe);
    const int full = opts.out == Output::full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;

    // Everything the child needs is made before fork.
    std::vector<std::string> words = command();
    words.insert(words.end(), opts.args.begin(), opts.args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> vars = child_environment(opts);
    std::vector<char*> envp = pointers(vars);

    // From here to execve the child allocates nothing: had another thread held the heap's lock at
    // the fork, an allocation in the child could hang.
    pid_ = fork();
    if (pid_ < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid_ == 0) {
        if (opts.in_closed) {
            close(0);
        } else {
            dup2(in_pipe[0], 0);
        }
        switch (opts.out) {
        case Output::pipe:
        case Output::broken:
            dup2(out_pipe[1], 1);
            break;
        case Output::full:
            dup2(full, 1);
            break;
        case Output::closed:
            close(1);
            break;
        }
        dup2(err_pipe[1], 2);
        // An ignored signal stays ignored across execve, so the SIG_IGN set above for the test
        // would reach the program unless it is put back here.
        std::signal(SIGPIPE, opts.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        if (opts.address_limit > 0) {
            const rlimit lim{
                static_cast<rlim_t>(opts.address_limit), static_cast<rlim_t>(opts.address_limit)};
            setrlimit(RLIMIT_AS, &lim);
        }
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be written twice. 127 is the shell's status for a command not
        // found.
        _exit(127);
    }

    if (full >= 0) {
        close(full);
    }
    // The parent must give up the child's ends. A write end kept here would hold off end of file
    // on the outputs, and a read end kept here would hide that the child has stopped reading.
    closefd(in_pipe[0]);
    closefd(out_pipe[1]);
    closefd(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    if (in_ >= 0) {
        // POLLOUT promises some room, not room for a whole chunk. A blocking write could stall
        // here while the child stalls on a full output pipe that nobody reads.
        fcntl(in_, F_SETFL, O_NONBLOCK);
    }
}

Child::~Child()
{
    // A reaped process id may already belong to another process, so the signal goes only to a
    // child not yet waited for.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    closefd(in_);
    closefd(out_);
    closefd(err_);
}

void Child::send(std::string text)
{
    if (queued_.empty()) {
        queued_ = std::move(text); // a long name is not copied
    } else {
        queued_ += text;
    }
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    // After ten seconds this returns with the rest still queued; later rounds of pump() go on from
    // sent_. It also returns at once when the input is closed.
    while (!queued_.empty() && in_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pump(100);
    }
}

void Child::close_input()
{
    // This is only a request: pump() closes the descriptor once the queue is empty, so input left
    // over from send() is still delivered.
    closing_ = true;
    pump(0);
}

// One round: write what is queued, read what has arrived, wait at most timeout_ms.
void Child::pump(int timeout_ms)
{
    if (closing_ && queued_.empty()) {
        closefd(in_);
    }
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    // Room is asked for only when there is something to write. An idle pipe is usually writable,
    // so poll would return at once and the callers' loops would spin.
    if (in_ >= 0 && !queued_.empty()) {
        fds[n++] = {in_, POLLOUT, 0};
    }
    if (out_ >= 0) {
        fds[n++] = {out_, POLLIN, 0};
    }
    if (err_ >= 0) {
        fds[n++] = {err_, POLLIN, 0};
    }
    if (n == 0) {
        return;
    }
    if (poll(fds.data(), n, timeout_ms) <= 0) {
        return;
    }
    for (nfds_t k = 0; k < n; ++k) {
        const int fd = fds[k].fd;
        // POLLHUP and POLLERR are reported without being asked for. They pass this test too, and
        // the read or write below then meets the end or the error.
        if (fds[k].revents == 0) {
            continue;
        }
        if (fd == in_) {
            // At most 65536 bytes go in one call. Of 100000 queued bytes, if the first call takes
            // all it is offered, sent_ becomes 65536 and the next round offers 34464; a shorter
            // write just moves sent_ less.
            const size_t left = std::min<size_t>(queued_.size() - sent_, 1 << 16);
            const ssize_t put = write(in_, queued_.data() + sent_, left);
            if (put > 0) {
                sent_ += static_cast<size_t>(put);
                if (sent_ == queued_.size()) {
                    queued_.clear();
                    sent_ = 0;
                }
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                queued_.clear(); // the child has stopped reading
                sent_ = 0;
                closefd(in_);
            }
            continue;
        }
        std::array<char, 1 << 16> buf{};
        const ssize_t got = read(fd, buf.data(), buf.size());
        if (got > 0) {
            (fd == out_ ? result_.out : result_.err).append(buf.data(), static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            closefd(fd == out_ ? out_ : err_);
        }
    }
    if (closing_ && queued_.empty()) {
        closefd(in_);
    }
}

bool Child::wait_for(std::string_view text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search covers all output since the start, so text seen earlier matches at once. It also
    // runs before the end is tested, so text in the last bytes still counts.
    while (result_.out.find(text) == std::string::npos) {
        if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pump(20);
    }
    return true;
}

void Child::reap(bool wait)
{
    int ws = 0;
    // With WNOHANG waitpid gives 0 for a child still running, which leaves the result untouched.
    // Once reaped_ is set, later calls do nothing.
    if (reaped_ || waitpid(pid_, &ws, wait ? 0 : WNOHANG) != pid_) {
        return;
    }
    reaped_ = true;
    result_.exited = WIFEXITED(ws);
    result_.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    result_.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
}

bool Child::exited()
{
    reap(false);
    return reaped_;
}

Result Child::finish(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Both conditions are needed: output may still lie in the pipes after the child has exited,
    // and a child may close its outputs and run on.
    while ((out_ >= 0 || err_ >= 0 || !exited()) && std::chrono::steady_clock::now() < deadline) {
        if (out_ < 0 && err_ < 0) {
            // With both outputs closed pump() may have nothing to poll and return at once; the
            // short sleep keeps this loop from spinning until the child exits.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pump(50);
    }
    // The child is asked again because the loop skips exited() while an output is open. One that
    // has ended, but whose pipe another process holds open, is not marked as timed out.
    if (!exited()) {
        result_.timed_out = true;
        kill(pid_, SIGKILL);
        reap(true);
    }
    closefd(in_);
    return result_;
}

Result run(std::string input, const Options& opts)
{
    Child child(opts);
    // Sending comes first: close_input() on an empty queue would close the pipe straight away.
    child.send(std::move(input));
    child.close_input();
    return child.finish();
}

namespace {

std::string visible(std::string_view line)
{
    std::string s;
    for (const char c : line) {
        // Through unsigned char, byte 0xC3 prints as \xc3; a negative char would be widened to a
        // longer number. Backslashes are doubled so that a literal "\n" in the text differs from
        // an escaped line feed.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            s += "\\\\";
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else if (c == '\t') {
            s += "\\t";
        } else if (u < 0x20 || u >= 0x7f) {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", u);
            s += hex.data();
        } else {
            s += c;
        }
    }
    return s;
}

// Splits after each line feed; a last piece without one is a line of its own.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> v;
    while (!text.empty()) {
        // For "a\nb" the first end is min(1, 2) + 1 = 2, giving "a\n". Then "b" has no line feed,
        // and min(npos, 0) + 1 = 1 takes the rest.
        const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        v.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return v;
}

} // namespace

testing::AssertionResult same_text(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return testing::AssertionSuccess();
    }
    const auto want = lines(expected);
    const auto got = lines(actual);
    size_t k = 0;
    // If one text is the start of the other at a line boundary, k stops at the shorter one's line
    // count and show() reports its end of output.
    while (k < want.size() && k < got.size() && want[k] == got[k]) {
        ++k;
    }
    constexpr size_t shown = 200; // a line of a long name is cut in the report
    const auto show = [&](const std::vector<std::string_view>& v) {
        if (k >= v.size()) {
            return std::string("(end of output)");
        }
        const std::string s = '"' + visible(v[k].substr(0, shown)) + '"';
        // The cut is made before escaping, so the quoted part may be longer than 200 characters;
        // the size given is that of the raw line.
        return v[k].size() > shown ? s + "... (" + std::to_string(v[k].size()) + " bytes)" : s;
    };
    return testing::AssertionFailure()
        << "transcripts differ at line " << k + 1 << "\n  expected: " << show(want)
        << "\n  actual:   " << show(got) << "\n  (expected " << expected.size() << " bytes, got "
        << actual.size() << ")";
}

testing::AssertionResult clean_exit(const Result& r)
{
    // This comes first because finish() kills a child that is late, which would otherwise be
    // reported as ended by a signal.
    if (r.timed_out) {
        return testing::AssertionFailure() << "no end before the deadline: killed";
    }
    if (!r.exited) {
        return testing::AssertionFailure() << "ended by signal " << r.signal;
    }
    // A failed execve looks like this: status 127 and silence. The command is named here, before
    // the plain status test below can hide that cause.
    if (r.status != 0 && r.out.empty() && r.err.empty()) {
        std::string how;
        for (const std::string& word : command()) {
            how += (how.empty() ? "" : " ") + word;
        }
        return testing::AssertionFailure()
            << "exit status " << r.status << " and no output: could `" << how << "` be started?";
    }
    if (r.status != 0) {
        return testing::AssertionFailure() << "exit status " << r.status;
    }
    if (!r.err.empty()) {
        return testing::AssertionFailure()
            << "standard error: \"" << visible(r.err.substr(0, 200)) << '"';
    }
    return testing::AssertionSuccess();
}
