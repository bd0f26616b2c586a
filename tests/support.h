// Test support: runs the worksheet program as a child process, the way a shell
// or a pipeline does, and compares transcripts line by line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

using std::chrono::seconds; // every wait is bounded by one of these

// The program under test: $WORKSHEET_BIN when set, else this build's own.
std::string program();

// What starts it: the emulator of a cross build ($WORKSHEET_LAUNCHER when set),
// if any, then program().
std::vector<std::string> command();

// The words as an argv or envp: pointers into `words`, then a null pointer.
std::vector<char*> pointers(std::vector<std::string>& words);

// Whether the program is built for Windows (and run under Wine).
constexpr bool on_windows()
{
#ifdef WORKSHEET_ON_WINDOWS
    return true;
#else
    return false;
#endif
}

// `text` with CR LF for every line feed, as a terminal shows it or a Windows
// stream in text mode writes it.
std::string crlf(const std::string& text);

// `text` in the bytes that the program's platform writes for it: on Windows,
// whose standard streams are in text mode, CR LF for every line feed.
std::string native(const std::string& text);

// The text of a file in the tests folder.
std::string testdata(const std::string& file);

// The verdicts on the loop count.
extern const std::string bad;
std::string ok(const std::string& count);

// The typical transcript (typical.out: the name "Ada", the count 7), as the
// platform writes it; and the same up to and including the first `text` in it.
std::string typical();
std::string typical_through(const std::string& text);

// The transcript of a run that greets `name` and gives `verdict`, as the
// platform writes it: the typical transcript with those two lines put in.
std::string transcript(const std::string& name, const std::string& verdict);

// Names the rows of a parameterised suite by their `label`.
template<class Row> std::string row_name(const testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

// How the child's standard output is connected.
enum class Output {
    pipe,   // a pipe that the test reads
    full,   // /dev/full: every write fails with ENOSPC
    closed, // descriptor 1 not open at all
    broken, // a pipe whose reader has gone before the first write
};

struct Options {
    std::vector<std::string> args;
    Output out = Output::pipe;
    bool in_closed = false;       // descriptor 0 not open at all
    bool sigpipe_ignored = false; // as a parent that ignores SIGPIPE hands it down
    long address_limit = 0;       // RLIMIT_AS for the child in bytes; 0 for none
    std::string locale;           // when set, LC_ALL and LANG for the child (other LC_* unset)
};

// The locales that a run is repeated under: the runner's own ("" keeps it),
// those that users have, and a name that no system has. The program reads no
// environment, so every one must give the same bytes.
extern const std::vector<std::string> locales;

// Fails unless `locale` can be loaded here (or is meant not to exist), so that
// a run under it tests what it claims to.
testing::AssertionResult locale_present(const std::string& locale);

struct Result {
    bool exited = false; // ended through exit, with `status`
    int status = -1;
    int signal = 0; // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;
    std::string err;
};

// A running child. Input is queued by send() and written while its output is
// read, so that neither side can block the other; every wait has a deadline.
class Child {
public:
    explicit Child(const Options& opts = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(std::string text); // queue input and write it out
    void close_input();          // close standard input once the queue is written

    // Reads standard output until everything read so far contains `text`;
    // false if the output ends or the deadline passes first.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = seconds(10));
    bool exited(); // whether the child has ended (does not wait)
    [[nodiscard]] const std::string& out() const { return result_.out; }

    // Reads both outputs to their end and reaps the child; kills it at the deadline.
    Result finish(std::chrono::milliseconds limit = seconds(30));

private:
    void pump(int timeout_ms);
    void reap(bool wait);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string queued_; // input not yet written: queued_[sent_...]
    size_t sent_ = 0;
    bool closing_ = false;
    bool reaped_ = false;
    Result result_;
};

// Runs the program on `input` (standard input closed after it) to its end.
Result run(std::string input, const Options& opts = {});

// Passes when both texts are the same, byte for byte; otherwise names the first
// line that differs, expected beside actual, with unprintable bytes escaped.
testing::AssertionResult same_text(const std::string& expected, const std::string& actual);

// Passes when the child exited with status 0 and wrote nothing to standard error.
testing::AssertionResult clean_exit(const Result& r);
