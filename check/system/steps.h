// The steps of a run, apart from any platform: await a text, settle, send,
// hold the input open; and when to stop a program that makes no progress.
// The platform part (runner_posix.cpp, runner_windows.cpp) moves the bytes and
// tells it what it sees; it says what to write and when to stop.
#pragma once

#include "system/setup.h"

#include <cstddef>
#include <string>
#include <vector>

// The processor time of a run's processes, as the platform can tell it.
struct Sample {
    bool known = false;    // the platform could measure it
    Millis cpu{0};         // user and system time of all of them, so far
    bool busy = false;     // one of them is running, waits for a core, or waits for a disk
    bool runnable = false; // one of them is running or waits for a core (not for a disk)
    // Where the platform can tell the system calls that its threads are in
    // (read only while none runs): whether one reads its standard input or
    // terminal, or waits for it to be readable; whether one writes to its
    // standard output or error and waits for the checker to read, or starts a
    // program and waits for the checker's watch to let it.
    bool calls_known = false;
    bool reading = false;
    bool held = false;
};

// The checker's own time: the steady clock without the time that the checker
// spent stopped (Ctrl-Z), seen as a gap between two readings. Every deadline
// of a run and of a whole check is in it.
Millis checker_time();

class StepMachine {
public:
    explicit StepMachine(const Setup& setup);

    // What the platform saw, at `at` (the run's time, from its start).
    // `out` is all of standard output so far that is held, `out_total` all
    // that came (long runs may be counted, not held); `err_size` standard
    // error's size.
    void output(Millis at, const std::string& out, std::size_t err_size, std::size_t out_total = 0);
    void output_closed(Millis at);        // no more standard output: no awaited text can come
    void wrote(Millis at, std::size_t n); // n bytes of what sending() gave were written
    void input_gone(Millis at);           // the input cannot be written: the rest is dropped
    void sampled(Millis at, const Sample& s);
    // Time alone moves some steps on (a prompt wait or a settle runs out); call
    // it each round, after the events.
    void tick(Millis at);

    // What to write now: the bytes and where in them to go on; nullptr for nothing.
    [[nodiscard]] const Bytes* sending(std::size_t& from) const;
    // Whether standard input should be closed now (its steps are done, not held open).
    [[nodiscard]] bool close_input() const { return close_ && !closed_; }
    void input_closed() { closed_ = true; }
    // Why the run must be stopped now, or Stop::none.
    [[nodiscard]] Stop stop() const { return stop_; }
    // How long the platform may wait for an event before the next tick.
    [[nodiscard]] Millis wait(Millis at) const;

    // What it saw, for the observation.
    void report(Observation& seen) const;
    // The program has ended by itself and all that it wrote has been read (it
    // may have ended before a round saw an awaited text): the steps in `seen`
    // as they end.
    void ended(Observation& seen);

private:
    void advance(Millis at);
    void next_step(Millis at);
    void progressed(Millis at);
    [[nodiscard]] bool all_sent() const { return step_ >= setup_.steps.size(); }
    [[nodiscard]] Millis short_stop() const;
    [[nodiscard]] bool waiting() const;

    const Setup& setup_;
    std::vector<Seen> seen_;
    std::size_t step_ = 0;
    Millis step_began_{0};
    std::size_t searched_ = 0;
    bool settling_ = false;
    Millis settle_until_{0};
    std::size_t settle_mark_ = 0;
    bool queued_ = false; // the step's input is being written
    std::size_t sent_ = 0;
    std::size_t sent_total_ = 0;
    std::size_t input_size_ = 0;
    bool gone_ = false;
    bool close_ = false;
    bool closed_ = false;
    bool out_closed_ = false;
    std::size_t out_size_ = 0;
    std::size_t err_size_ = 0;
    const std::string* out_ = nullptr;

    // Progress: the last time it read or wrote, and how long it has gone
    // without, counted in processor time while it runs and in wall time while
    // it sleeps.
    Millis last_progress_{0};
    Millis stalled_{0};
    Millis last_tick_{0};
    // The time that the run has had, for its cap: counted in the same way,
    // from the start, up to `had_at_`.
    Millis had_{0};
    Millis had_at_{0};
    // Activity: the last time it wrote, used processor time or was running.
    Millis last_active_{0};
    Sample last_sample_;
    Millis last_sample_at_{0};
    Stop stop_ = Stop::none;
    bool short_ = false;
};
