// The steps of a run and its stops, fed by whichever runner moves the bytes.
#include "system/steps.h"

#include <algorithm>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// See Bounds::spun_at_end.
constexpr Millis spin_grace{1000};

// The text awaited, as it came: at `at`, `size` bytes long.
struct Found {
    std::size_t at = std::string::npos;
    std::size_t size = 0;
    bool crlf = false;
};

// `text` in `out` from `from`; a text that ends in a line feed also counts
// when it comes with CR LF.
Found find(const std::string& out, const std::string& text, std::size_t from)
{
    Found f;
    f.at = out.find(text, from);
    f.size = text.size();
    const bool lf =
        !text.empty() && text.back() == '\n' && (text.size() < 2 || text[text.size() - 2] != '\r');
    if (lf) {
        const std::string with_cr = text.substr(0, text.size() - 1) + "\r\n";
        const std::size_t at = out.find(with_cr, from);
        if (at != std::string::npos && (f.at == std::string::npos || at < f.at)) {
            f = {at, with_cr.size(), true};
        }
    }
    return f;
}

} // namespace

Millis checker_time()
{
    // Two readings are never this far apart while the checker runs: its
    // rounds wait far less. A longer gap is time it spent stopped.
    constexpr Millis most{500};
    static std::mutex m;
    static Clock::time_point last = Clock::now();
    static Clock::duration gone{0};
    const std::lock_guard<std::mutex> lock(m);
    const auto now = Clock::now();
    if (now - last > most) {
        gone += now - last - most;
    }
    last = now;
    return std::chrono::duration_cast<Millis>(now.time_since_epoch() - gone);
}

StepMachine::StepMachine(const Setup& setup)
    : setup_(setup)
    , seen_(setup.steps.size())
{
    for (const Step& step : setup.steps) {
        input_size_ += step.send.size();
    }
}

void StepMachine::output(
    Millis at, const std::string& out, std::size_t err_size, std::size_t out_total)
{
    out_ = &out;
    const std::size_t size = std::max(out.size(), out_total);
    if (size > out_size_ || err_size > err_size_) {
        progressed(at);
    }
    out_size_ = size;
    err_size_ = err_size;
}

void StepMachine::output_closed(Millis /*at*/)
{
    out_closed_ = true;
}

void StepMachine::wrote(Millis at, std::size_t n)
{
    if (!queued_ || n == 0) {
        return;
    }
    sent_ += n;
    sent_total_ += n;
    progressed(at);
    if (sent_ >= setup_.steps[step_].send.size()) {
        next_step(at);
    }
}

void StepMachine::input_gone(Millis at)
{
    gone_ = true;
    closed_ = true;
    if (queued_) {
        next_step(at);
    }
}

void StepMachine::sampled(Millis at, const Sample& s)
{
    if (!s.known) {
        return;
    }
    const Millis used = last_sample_.known ? s.cpu - last_sample_.cpu : s.cpu;
    const Millis wall = at - std::max(last_sample_at_, last_progress_);
    const Millis since = std::max(at - had_at_, Millis(0));
    had_at_ = std::max(at, had_at_);
    if (s.held) {
        // Asleep in a write that waits for the checker to read: the time is
        // the checker's (a busy machine kept it from reading), not the run's.
    } else if (used.count() > 0 || s.busy) {
        last_active_ = at;
        // Running, or ready to run: it has gone without progress for the time
        // it had a core, not for the time it waited for one behind other work.
        stalled_ += std::min(used, wall);
        // So has its cap; but a process that waits for a disk has that time.
        had_ += used.count() > 0 || s.runnable ? std::min(used, since) : since;
    } else {
        stalled_ += wall; // asleep: for all the time
        had_ += since;
    }
    last_sample_ = s;
    last_sample_at_ = at;
}

void StepMachine::progressed(Millis at)
{
    last_progress_ = at;
    last_active_ = at;
    stalled_ = Millis(0);
}

void StepMachine::next_step(Millis at)
{
    queued_ = false;
    ++step_;
    step_began_ = at;
}

// Whether the program waits for input: it used no processor time and had no
// thread running or ready to run for `idle`, and, where the platform can tell,
// one of its threads was in a read of its standard input or terminal (one
// that sleeps, or waits for anything else, does not wait for input); as of
// the last sample. Not as of now: a checker that was itself kept from running
// must not take the time it did not look for time that the program waited;
// and the runner reads what the program wrote before each sample, so that a
// prompt written before it is seen first.
bool StepMachine::waiting() const
{
    return last_sample_.known && (!last_sample_.calls_known || last_sample_.reading) &&
        last_sample_at_ - last_active_ >= setup_.idle;
}

void StepMachine::advance(Millis at)
{
    const bool idle = waiting();
    while (!queued_ && step_ < setup_.steps.size()) {
        const Step& step = setup_.steps[step_];
        Seen& seen = seen_[step_];
        if (!step.await.empty() && !settling_) {
            const Found f =
                out_ != nullptr ? find(*out_, step.await, searched_) : Found{std::string::npos};
            if (f.at != std::string::npos) {
                seen.arrived = true;
                seen.crlf = f.crlf;
                searched_ = f.at + f.size;
                settling_ = true;
                settle_until_ = at + setup_.settle;
                settle_mark_ = out_size_;
                return;
            }
            // The input goes anyway once the wait has run out, once no text
            // can come, or once the program waits without having shown it.
            if (!out_closed_ && at - step_began_ < setup_.prompt_wait && !idle) {
                return;
            }
            seen.idle = idle && !out_closed_;
        } else if (step.pause && !out_closed_ && at - step_began_ < setup_.prompt_wait && !idle) {
            return;
        }
        if (settling_) {
            if (out_size_ > settle_mark_) {
                seen.went_on = true;
            } else if (at < settle_until_) {
                return;
            }
        }
        settling_ = false;
        queued_ = true;
        sent_ = 0;
        if (step.send.empty() || gone_) {
            next_step(at);
        }
    }
    if (all_sent() && !queued_ && !setup_.hold_open && !setup_.terminal) {
        close_ = true;
    }
}

Millis StepMachine::short_stop() const
{
    if (setup_.bounds == nullptr) {
        return Millis(0);
    }
    const Bounds& b = *setup_.bounds;
    const long long ms = b.short_stop_ms.load();
    const bool seen = setup_.out == Output::pipe || setup_.terminal;
    const bool as_far = (!seen || out_size_ >= b.short_mark.load()) &&
        (!b.short_whole_input.load() || (all_sent() && !queued_));
    if (ms > 0 && as_far) {
        return Millis(ms);
    }
    if (b.spun_at_end.load() && closed_ && all_sent() && last_sample_.known && last_sample_.busy) {
        return spin_grace;
    }
    return Millis(0);
}

void StepMachine::tick(Millis at)
{
    if (!last_sample_.known) {
        stalled_ += at - last_tick_; // nothing better known: wall time
        had_ += std::max(at - had_at_, Millis(0));
        had_at_ = std::max(at, had_at_);
    }
    last_tick_ = at;
    advance(at);
    if (stop_ != Stop::none) {
        return;
    }
    const Millis brief = short_stop();
    if (setup_.bounds != nullptr && checker_time().count() >= setup_.bounds->end_ms.load()) {
        stop_ = Stop::budget;
    } else if (had_ >= setup_.cap) {
        stop_ = Stop::cap;
    } else if (stalled_ >= setup_.timeout) {
        stop_ = Stop::no_progress;
        stalled_ = setup_.timeout; // what it went past, however late a loaded machine looked
    } else if (brief.count() > 0 && stalled_ >= brief) {
        stop_ = Stop::no_progress;
        short_ = true;
        stalled_ = brief;
    } else if (all_sent() && !queued_ && !gone_ && (setup_.hold_open || setup_.terminal) &&
        waiting()) {
        stop_ = Stop::waits;
    }
}

const Bytes* StepMachine::sending(std::size_t& from) const
{
    if (!queued_ || gone_ || step_ >= setup_.steps.size()) {
        return nullptr;
    }
    from = sent_;
    return &setup_.steps[step_].send;
}

Millis StepMachine::wait(Millis /*at*/) const
{
    return settling_ || (step_ < setup_.steps.size() && !queued_) ? Millis(10) : Millis(20);
}

void StepMachine::ended(Observation& seen)
{
    for (std::size_t k = step_; out_ != nullptr && k < setup_.steps.size(); ++k) {
        const Step& step = setup_.steps[k];
        Seen& s = seen_[k];
        if ((k == step_ && queued_) || step.await.empty()) {
            break; // its input was being given, or was due at once
        }
        if (!s.arrived) {
            const Found f = find(*out_, step.await, searched_);
            if (f.at == std::string::npos) {
                break;
            }
            s.arrived = true;
            s.crlf = f.crlf;
            searched_ = f.at + f.size;
        }
        // It ended without the input that was to follow the text.
        s.went_on = s.went_on || (!step.send.empty() && !gone_);
    }
    seen.steps = seen_;
}

void StepMachine::report(Observation& seen) const
{
    seen.steps = seen_;
    seen.stopped = stop_;
    seen.timed_out = stop_ != Stop::none;
    seen.stalled = stalled_;
    seen.short_stop = short_;
    seen.input_sent = sent_total_;
    seen.input_size = input_size_;
    seen.busy_at_stop = stop_ != Stop::none && last_sample_.known && last_sample_.busy;
    seen.cpu_known = last_sample_.known;
    seen.cpu = last_sample_.cpu;
}
