// The launcher on POSIX systems (launch_posix.cpp): the one part of the
// checker that makes processes. It starts each run's program for the runner,
// connected and contained as the run's setup says, and makes the containment's
// trials (trial.h).
#pragma once

#include "system/contain.h"
#include "system/setup.h"

#include <array>
#include <cstddef>
#include <string>
#include <sys/types.h>

// The descriptors of a run: the runner makes them, the launcher hands the
// child's ends to the program and closes them in the checker.
struct Fds {
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    std::size_t filler = 0; // bytes of the checker's own that fill the output pipe (hold_output)
    std::array<int, 2> err{-1, -1};
    std::array<int, 2> report{-1, -1};
    int master = -1;
    std::string slave;
    std::string err_slave; // standard error's own terminal (Setup::error_terminal); its
                           // master is err[0]
};

// A run's program, started: the checker's child, which only this handle waits
// for, once. Its run ends it (Contained::end, which needs the program not yet
// waited for: its number is its own until then); then reap(). Moved, never
// copied; one dropped unreaped is ended with its run and reaped if it is gone.
class Launched {
public:
    Launched() = default;
    Launched(pid_t pid, Contained& contained);
    Launched(Launched&& other) noexcept;
    Launched& operator=(Launched&& other) noexcept;
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;
    ~Launched();

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Waits for the killed program, for a while; false when it did not end.
    bool reap(int& status);

private:
    void release();

    pid_t pid_ = -1;
    Contained* contained_ = nullptr;
    bool reaped_ = false;
};

// Starts a run's program: `argv` and `envp` made before, `fds` connected as
// `setup` says, in `contained`'s folder and limits. The child's ends of `fds`
// and the report pipe are closed after. Returns an empty handle and sets
// `failed` (what could not be done, with the system's reason) when it could
// not start, the child already ended and waited for.
Launched launch(const Command& command, const Setup& setup, Fds& fds, char** argv, char** envp,
    Contained& contained, std::string& failed);

// The system's words for an error number; strerror_r, as the runs of several
// workers may fail at once.
std::string reason(int error);
// Closes `fd` if it is open, and marks it closed.
void closefd(int& fd);
