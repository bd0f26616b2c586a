// The pool of workers that the checks of a class share, as make's jobserver
// shares its jobs: a named pipe (pool_posix.cpp) that holds one byte, a
// token, for each run that may be made at once beyond the one that each
// check always makes. The class makes the pool; each check it starts takes a
// token before each further run at once, and gives it back after. Where there
// is no pool (on Windows, pool_windows.cpp, or in a check started by hand),
// a check makes as many runs at once as its --jobs.
#pragma once

#include <functional>
#include <string>

// The class: a pool of `tokens` tokens in `folder`; the variable ("NAME=VALUE")
// that hands it to each check, or "" where it could not be made (then each
// check runs on its own, as it is told by --jobs).
std::string open_pool(const std::string& folder, unsigned tokens);
// The class: the pool removed (at its end, or when it is stopped).
void close_pool();

// A check: joins the pool that the class that started it handed it; a
// variable that another process set (or a user, by hand) is ignored. Either
// way, the variable is taken out of the environment, so that no program that
// the check runs sees it. Made before any thread starts.
void join_pool();
// Whether this check is in a class's pool.
bool pooled();
// A token, for one more run at once: at once when there is no pool; else
// waits for one while `wanted()` holds. False when it is no longer wanted, or
// when the pool has gone with its class (then the runs go on one at a time:
// a check never waits for a class that is no more).
bool take_token(const std::function<bool()>& wanted);
void give_token();

// The bytes of memory that the system has available now; 0 where not known.
unsigned long long available_memory();
