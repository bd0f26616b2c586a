// The workers: the chosen checks made at once, on as many threads as asked,
// and handed back in the table's order as they are ready.
#include "verdict/workers.h"

#include "system/pool.h"
#include "verdict/perform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// About how long a check takes: the milliseconds that it waits, whatever the
// program (a pause, a prompt, the bytes it sends), and the runs that it makes
// of the program, whose time is the program's own.
struct Cost {
    double waits = 0;
    double runs = 0;
};

Cost cost(const Case& c)
{
    Cost k;
    if (c.kind == Kind::random) {
        k.runs = static_cast<double>(c.count); // one run for each random input
        return k;
    }
    k.runs = c.kind == Kind::storage ? 2 : c.sweep.empty() ? 1 : 0;
    k.waits = c.setup.terminal ? 20 : 0;
    for (const Step& step : c.setup.steps) {
        k.waits += static_cast<double>(step.send.size()) / 200'000 +
            (step.await.empty() ? 0 : 100) +
            (step.pause ? 1000 : 0); // the program is seen waiting for a second first
    }
    for (const Case& s : c.sweep) {
        const Cost each = cost(s);
        k.waits += each.waits;
        k.runs += each.runs;
    }
    return k;
}

// The checks in the order in which they are made: the typical input first
// (if it hangs, every later run learns so), then the longest of those left.
// A run takes the program's time (an interpreter's may take ten times a
// compiled program's, and a sandbox adds a few milliseconds to each): it is
// learnt from the checks made so far that only run the program, and the
// order of those left follows it, so that a check of many runs is not left
// to run alone at the end.
class Order {
public:
    explicit Order(const std::vector<const Case*>& chosen)
        : chosen_(chosen)
    {
        costs_.reserve(chosen.size());
        order_.reserve(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            costs_.push_back(cost(*chosen[i]));
            order_.push_back(i);
        }
        sort();
    }

    // Whether check `i` mostly waits: one run, in which the program is seen
    // waiting for input for a second, or more, before its input goes on.
    [[nodiscard]] bool waiting(std::size_t i) const
    {
        return costs_[i].waits >= 1000 && costs_[i].runs <= 1;
    }

    enum class Pick { any, waiting, other };

    // The next check to make (an index of the chosen), of those picked from;
    // past the last of them, their number.
    std::size_t next(Pick pick)
    {
        const double per_run = runs_ > 0 ? run_ms_ / runs_ : sorted_for_;
        if (per_run > sorted_for_ * 1.25 || per_run < sorted_for_ / 1.25) {
            sorted_for_ = per_run;
            sort();
        }
        const auto left = order_.begin() + static_cast<std::ptrdiff_t>(at_);
        const auto found = std::find_if(left, order_.end(), [&](std::size_t i) {
            return pick == Pick::any || waiting(i) == (pick == Pick::waiting);
        });
        if (found == order_.end()) {
            return order_.size();
        }
        std::rotate(left, found, std::next(found)); // to the front of those left
        return order_[at_++];
    }

    // Check `i` took `ms` (a check skipped made no run).
    void took(std::size_t i, double ms)
    {
        if (costs_[i].waits == 0 && costs_[i].runs > 0 && chosen_[i]->skip.empty()) {
            run_ms_ += ms;
            runs_ += costs_[i].runs;
        }
    }

private:
    void sort()
    {
        const auto rank = [&](std::size_t i) {
            return chosen_[i]->id == "transcript.typical"
                ? 1e18
                : costs_[i].waits + costs_[i].runs * sorted_for_;
        };
        std::stable_sort(order_.begin() + static_cast<std::ptrdiff_t>(at_), order_.end(),
            [&](std::size_t a, std::size_t b) { return rank(a) > rank(b); });
    }

    const std::vector<const Case*>& chosen_;
    std::vector<Cost> costs_;
    std::vector<std::size_t> order_;
    std::size_t at_ = 0;     // of order_, the next to make
    double sorted_for_ = 10; // ms a run that order_ is sorted for: at first, a sandboxed run's
    double run_ms_ = 0;      // the time of the checks made that only run the program
    double runs_ = 0;        // and the runs that they made
};

} // namespace

// Runs the checks on `jobs` workers; hands each verdict to `done` in the
// table's order, as soon as it and those before it are ready, and asks it
// (with none) now and then while it waits. When `done` returns false, no more
// checks are made, and those made are returned.
std::vector<Outcome> run_all(const std::vector<const Case*>& chosen, const Command& command,
    const Platform& platform, unsigned jobs, unsigned beside,
    const std::function<bool(const Outcome*)>& done)
{
    std::vector<std::optional<Outcome>> results(chosen.size());
    std::mutex m;
    std::condition_variable ready;
    Order order(chosen); // under m
    std::atomic<bool> stop{false};
    // Every worker is started before the first run; one that cannot be is
    // an error of the checker's, and those started end at once.
    bool go = false;
    bool abandoned = false;
    std::condition_variable started;
    // In a class's pool, the first worker makes the check's one run that
    // needs no token; each other takes one before each run, and gives it back
    // after, so that the class's checks share its cores. The checks that
    // mostly wait (for a second each, with the program seen waiting) have
    // workers of their own beside those, one each, which take no token: they
    // hold no core while they wait. Only where there is room for them all
    // (`beside`); else every worker takes any check.
    std::size_t waiters = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        waiters += order.waiting(i) ? 1U : 0U;
    }
    waiters = waiters <= beside ? waiters : 0;
    const std::size_t others = chosen.size() - waiters;
    std::atomic<size_t> picked_others{0};
    const auto wanted = [&] { return !stop && picked_others < others; };
    enum class Worker { first, pooled, waiting };
    const auto work = [&](Worker kind) {
        {
            std::unique_lock<std::mutex> lock(m);
            started.wait(lock, [&] { return go || abandoned; });
            if (abandoned) {
                return;
            }
        }
        const bool pooled = kind == Worker::pooled;
        while (!pooled || take_token(wanted)) {
            size_t i = chosen.size();
            {
                const std::lock_guard<std::mutex> lock(m);
                if (!stop) {
                    i = order.next(kind == Worker::waiting ? Order::Pick::waiting
                            : waiters > 0                  ? Order::Pick::other
                                                           : Order::Pick::any);
                    picked_others += i < chosen.size() && kind != Worker::waiting ? 1U : 0U;
                }
            }
            if (i < chosen.size()) {
                const auto from = std::chrono::steady_clock::now();
                Outcome r{chosen[i], perform(*chosen[i], command, platform)};
                const std::chrono::duration<double, std::milli> ms =
                    std::chrono::steady_clock::now() - from;
                const std::lock_guard<std::mutex> lock(m);
                order.took(i, ms.count());
                results[i] = std::move(r);
                ready.notify_all();
            }
            if (pooled) {
                give_token();
            }
            if (i >= chosen.size() || stop) {
                return;
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        for (unsigned k = 0; k < std::min<size_t>(jobs, others); ++k) {
            workers.emplace_back(work, k == 0 ? Worker::first : Worker::pooled);
        }
        for (std::size_t k = 0; k < waiters; ++k) {
            workers.emplace_back(work, Worker::waiting);
        }
    } catch (const std::system_error& e) {
        {
            const std::lock_guard<std::mutex> lock(m);
            abandoned = true;
        }
        started.notify_all();
        for (std::thread& w : workers) {
            w.join();
        }
        throw std::runtime_error("could not start " + std::to_string(jobs) + " workers (" +
            e.what() + "): try a smaller --jobs");
    }
    {
        const std::lock_guard<std::mutex> lock(m);
        go = true;
    }
    started.notify_all();
    for (size_t i = 0; i < chosen.size() && !stop;) {
        std::unique_lock<std::mutex> lock(m);
        const bool made = ready.wait_for(
            lock, std::chrono::milliseconds(100), [&] { return results[i].has_value(); });
        lock.unlock();
        if (!done(made ? &*results[i] : nullptr)) {
            stop = true;
            stop_runs(); // the runs under way end now
        }
        i += made ? 1 : 0;
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::vector<Outcome> all;
    all.reserve(results.size());
    for (std::optional<Outcome>& r : results) { // cppcheck-suppress constVariable
        if (r) {
            all.push_back(std::move(*r));
        }
    }
    return all;
}
