// What a run is made of: its input, how the program is connected, what
// the runs of one check share, and what the runner saw. Data alone, the
// same on every platform; runner.h starts a run of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

using Millis = std::chrono::milliseconds;

// Whether the checker is built for Windows, whose programs it then checks by default.
#ifdef _WIN32
constexpr bool windows_host = true;
#else
constexpr bool windows_host = false;
#endif

// Bytes that may be too many to hold twice: a head, `fill` copies of one byte,
// then a tail. Input is made from it as it is written.
struct Bytes {
    std::string head;
    std::size_t fill = 0;
    char with = '\0';
    std::string tail;

    Bytes() = default;
    // Not explicit: the rows of the case table give their input as text.
    // cppcheck-suppress noExplicitConstructor
    Bytes(std::string text) // NOLINT(google-explicit-constructor)
        : head(std::move(text))
    {
    }
    // cppcheck-suppress noExplicitConstructor
    Bytes(const char* text) // NOLINT(google-explicit-constructor)
        : head(text)
    {
    }
    Bytes(std::string h, std::size_t n, char c, std::string t)
        : head(std::move(h))
        , fill(n)
        , with(c)
        , tail(std::move(t))
    {
    }

    [[nodiscard]] std::size_t size() const { return head.size() + fill + tail.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string str() const { return head + std::string(fill, with) + tail; }
    // Copies at most `n` bytes from offset `from` to `to`; returns how many.
    std::size_t copy(std::size_t from, char* to, std::size_t n) const
    {
        std::size_t done = 0;
        const auto part = [&](std::size_t start, std::size_t len, const char* src, char c) {
            if (done == n || from + done >= start + len || from + done < start) {
                return;
            }
            const std::size_t at = from + done - start;
            const std::size_t k = std::min(len - at, n - done);
            if (src != nullptr) {
                std::copy_n(src + at, k, to + done);
            } else {
                std::fill_n(to + done, k, c);
            }
            done += k;
        };
        part(0, head.size(), head.data(), 0);
        part(head.size(), fill, nullptr, with);
        part(head.size() + fill, tail.size(), tail.data(), 0);
        return done;
    }
};

// What to start: the program found on PATH, and its argument vector (the
// first word as the user gave it).
struct Command {
    std::string path;
    std::vector<std::string> argv;
};

// The terminal that a program is run at, the same for every grader: not the
// grader's own (a program may colour its output for one TERM and not another).
constexpr const char* terminal_type = "xterm-256color";
constexpr unsigned short terminal_columns = 80;
constexpr unsigned short terminal_lines = 24;

// How standard output is connected.
enum class Output {
    pipe,   // a pipe that the runner reads
    full,   // /dev/full: every write fails with ENOSPC
    closed, // descriptor 1 not open at all
    broken, // a pipe whose reader has gone before the first write
};

// Input to send once the output holds `await` (at once when it is empty); a
// step that pauses is sent once the program is seen waiting for input (or the
// prompt wait has run out), so that it has read what came before, and the rest
// of a word or a number comes after a pause.
struct Step {
    std::string await;
    Bytes send;
    bool pause = false;
};

// What the runs of one check of a program learn and share as they go.
struct Bounds {
    // Once a run was stopped for making no progress, later runs that have come
    // as far (written at least `short_mark` bytes where their output is seen,
    // and been given all their input if it had) are stopped after this much
    // without progress (milliseconds; 0 while no run has been stopped so).
    std::atomic<long long> short_stop_ms{0};
    std::atomic<std::size_t> short_mark{0};
    std::atomic<bool> short_whole_input{false};
    // Once a run was stopped so while it ran (not waiting), all its input given
    // and closed, later runs that run so at the end of all their input are
    // stopped after a second without progress, wherever their output is.
    std::atomic<bool> spun_at_end{false};
    // The checker time (checker_time(), ms) at which every run stops: the
    // budget of the whole check.
    std::atomic<long long> end_ms{std::numeric_limits<long long>::max()};
    // The budget grows with what the program needs: each time a run has ended
    // by itself, to a few times what the runs still to come (of `runs`) would
    // take at the pace of those that ended (`ended`, in `ended_ms` in all) on
    // `jobs` workers, where that is later than `end_ms`.
    std::atomic<std::uint64_t> ended{0};
    std::atomic<long long> ended_ms{0};
    std::uint64_t runs = 0;
    unsigned jobs = 1;
};

struct Setup {
    std::vector<std::string> args; // after COMMAND's own
    bool terminal = false;         // standard input and output on a pseudo-terminal
    bool error_terminal = false;   // at a terminal: standard error on a pseudo-terminal of its own
    bool input_closed = false;     // descriptor 0 not open at all
    Output out = Output::pipe;
    bool sigpipe_ignored = false; // as a parent that ignores SIGPIPE hands it down
    long address_limit = 0;       // bytes of address space, 0 for no limit
    std::string locale;           // when set: LC_ALL and LANG (other LC_* unset)
    std::vector<Step> steps;
    bool hold_open = false;   // keep standard input open after the last step
    Millis timeout{10000};    // without progress (no input read, no output written): stopped
    Millis cap{100000};       // for the whole run, even one that makes progress
    Millis prompt_wait{5000}; // for each awaited text; then the input goes anyway
    Millis settle{100};       // after an awaited text: time to see that the program waits
    Millis idle{1000};        // no output and no processor time: it waits (for input)
    Bounds* bounds = nullptr; // shared by the runs of one check of a program
    std::size_t output_limit = std::size_t{4} << 20; // standard output and error, each
    std::size_t runs_counted = 0; // bytes of long runs of one byte in the output that may be
                                  // counted instead of held (see Observation::left_out)

    // NAME=VALUE: variables of the program's environment, each in place of the runner's NAME.
    std::vector<std::string> environment;

    // For a build, and for a check that the checker starts of its own:
    std::string folder;  // the program's current folder ("" for the checker's); a build's
                         // (a limited run's) is the one folder that it may write where
                         // writes are kept in, in place of the run's own
    bool merged = false; // standard error into standard output, in their order
    bool whole_environment = false; // the checker's whole environment, not only what runs need
    bool limited = true; // the containment's limits; false for the checker's own processes
};

// For a run's timeout and cap: no limit at all.
constexpr Millis unlimited = Millis::max();

// A long run of one byte in standard output, held as its first `run_held`
// bytes: `more` copies of the byte before offset `at` that are counted, not held.
struct LongRun {
    std::size_t at = 0;
    std::size_t more = 0;
};
constexpr std::size_t run_held = std::size_t{1} << 20;

// What happened at a step that awaited a text.
struct Seen {
    bool arrived = false; // the text came before the prompt wait ran out
    bool crlf = false;    // it came with CR LF for its last line feed
    bool went_on = false; // after it, the program wrote more or ended without its input
    bool idle = false;    // it had not come, and the program waited (for input) without it
};

// Why the runner stopped a program that had not ended.
enum class Stop {
    none,
    no_progress, // it read no input and wrote no output for the timeout (or a short stop)
    waits,       // all its input sent and held open, it waits for more that will not come
    cap,         // it made progress, but for longer than the cap of a whole run
    budget,      // the whole check's budget ran out
};

struct Observation {
    std::string setup_error; // the checker's own fault: the program was not run
    bool exited = false;     // ended through exit, with `status`
    int status = -1;
    int signal = 0;         // the signal that ended it, or 0
    bool timed_out = false; // stopped by the runner: `stopped` says why
    Stop stopped = Stop::none;
    Millis stalled{0};          // at a stop for no progress: how long it had gone without
    bool short_stop = false;    // that stop was a short one, learnt from an earlier run
    std::string waiting;        // at a stop: what the program was doing
    bool busy_at_stop = false;  // at a stop: a thread of it was running (or ready to), not waiting
    std::size_t input_sent = 0; // bytes of its input written to it
    std::size_t input_size = 0; // bytes of its input in all
    bool cpu_known = false;
    Millis cpu{0};        // processor time of its processes, where known
    bool flooded = false; // wrote more than the output limit, and was stopped
    std::string limit;    // a limit of the run's that it went past, in words: it was stopped
    int left = 0;         // processes still running after it ended, which had to be ended
    std::vector<std::string> left_programs; // their command lines, where the runner knows them
    bool left_exact = true; // each was surely the run's own (not an orphan of another's)
    std::string out;        // standard output (or the terminal's screen), but for left_out
    std::vector<LongRun> left_out;
    std::string err;
    std::vector<Seen> steps; // one for each step of the setup
    // With standard input closed: the file that the program had as descriptor
    // 0 when its first output came (a runtime may open one of its own there),
    // or "" for none, or where this runner cannot tell.
    std::string input_opened;
    Millis took{0};
};
