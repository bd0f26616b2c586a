// The workers: the chosen checks made at once, on as many threads as asked,
// and handed back in the table's order as they are ready.
#include "verdict/workers.h"

#include "system/pool.h"
#include "verdict/perform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

// About how long a check takes, in milliseconds of a fast program.
double cost(const Case& c)
{
    double ms = c.setup.terminal ? 20 : 1;
    for (const Step& step : c.setup.steps) {
        ms += static_cast<double>(step.send.size()) / 200'000 + (step.await.empty() ? 0 : 100) +
            (step.pause ? 1000 : 0); // the program is seen waiting for a second first
    }
    for (const Case& s : c.sweep) {
        ms += cost(s);
    }
    return ms;
}

} // namespace

// Runs the checks on `jobs` workers; hands each verdict to `done` in the
// table's order, as soon as it and those before it are ready, and asks it
// (with none) now and then while it waits. When `done` returns false, no more
// checks are made, and those made are returned.
std::vector<Outcome> run_all(const std::vector<const Case*>& chosen, const Command& command,
    const Platform& platform, unsigned jobs, const std::function<bool(const Outcome*)>& done)
{
    std::vector<std::optional<Outcome>> results(chosen.size());
    std::mutex m;
    std::condition_variable ready;
    // The longest first, so that no long check is left to run alone at the end.
    std::vector<size_t> order(chosen.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The typical input before them all: if it hangs, every later run learns so.
    const auto rank = [&](size_t i) {
        return chosen[i]->id == "transcript.typical" ? 1e12 : cost(*chosen[i]);
    };
    std::stable_sort(
        order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) > rank(b); });
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    // Every worker is started before the first run; one that cannot be is
    // an error of the checker's, and those started end at once.
    bool go = false;
    bool abandoned = false;
    std::condition_variable started;
    // In a class's pool, the first worker makes the check's one run that
    // needs no token; each other takes one before each run, and gives it back
    // after, so that the class's checks share its cores.
    const auto wanted = [&] { return !stop && next < chosen.size(); };
    const auto work = [&](bool first) {
        {
            std::unique_lock<std::mutex> lock(m);
            started.wait(lock, [&] { return go || abandoned; });
            if (abandoned) {
                return;
            }
        }
        while (first || take_token(wanted)) {
            const size_t k = next++;
            if (k < chosen.size() && !stop) {
                const size_t i = order[k];
                Outcome r{chosen[i], perform(*chosen[i], command, platform)};
                const std::lock_guard<std::mutex> lock(m);
                results[i] = std::move(r);
                ready.notify_all();
            }
            if (!first) {
                give_token();
            }
            if (k >= chosen.size() || stop) {
                return;
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        for (unsigned k = 0; k < std::min<size_t>(jobs, chosen.size()); ++k) {
            workers.emplace_back(work, k == 0);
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
