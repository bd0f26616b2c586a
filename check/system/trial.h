// A trial of what the system allows, made in a child process so that the
// checker's own is left as it was; on POSIX systems, by the launcher
// (launch_posix.cpp), which makes every process of the checker's. Apart from
// launch.h, which needs the containment: the containment's trials need this.
#pragma once

// Runs `body` in a child of its own, which exits with what it returns. Returns
// false when no child could be made or waited for; else `status` is the
// child's, as waitpid gives it.
bool in_child(int (*body)(), int& status);

// Runs the program `argv[0]` with `argv` and `envp` in a child of its own,
// whose standard streams are /dev/null (a server that it starts would hold
// the checker's open) and whose signals are as a fresh process has them, and
// waits for it. Returns false when it could not be started or waited for;
// else `status` is its wait status (127 when exec failed).
bool run_quietly(char* const* argv, char* const* envp, int& status);
