// Containment: what keeps the programs under check away from the checker, the
// teacher's terminal and each other, and bounds what each run may take. The
// checker's side (once, at start) and the runner's (for each run); written for
// each platform (contain_posix.cpp, contain_windows.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What every run gets; set once, before the first run, and only read after.
struct Containment {
    std::vector<std::string> env;                      // NAME=VALUE passed on purpose (--env)
    std::size_t memory = std::size_t{1} << 30;         // resident bytes across a run's processes
    int processes = 64;                                // of a run's at once
    std::size_t file_size = std::size_t{256} << 20;    // bytes of any one file a run writes
    std::size_t folder_bytes = std::size_t{256} << 20; // bytes of all the files in a run's folder
    long folder_files = 10000;                         // and how many there may be
    int open_files = 1024;
    bool sandbox = false;   // asked for: namespaces for every run
    bool sandboxed = false; // and in force
    // Where namespaces were refused: Landlock's ABI (1 and up) when it keeps
    // each run's writes to its folder (and, from 4, its TCP; from 6, its
    // signals), 0 when it does not.
    int landlocked = 0;
    // In the sandbox, where the kernel counts RLIMIT_NPROC in each user
    // namespace: each run's own tasks, threads too, are capped by it.
    bool tasks_capped = false;
    // A system-call filter in every run (Linux's seccomp), and programs that
    // no run may start (the reference, a classmate's), watched for.
    bool filtered = false;
    bool watching = false;
    // For a command run through Wine: the Wine prefix of its runs (the
    // checker's own, or the one passed by --env), and the variables that
    // take each run to the checker's own prefix and its server.
    std::string wine_prefix;
    std::vector<std::string> wine_env;
};
Containment& containment();

// The variables that a run gets from the checker's environment (beside
// LANG, TERM at a terminal, and the run's folder as TMPDIR, TMP and TEMP):
// the ones that language runtimes need to be found.
extern const std::vector<const char*> passed_variables;

// Once at start, before any other thread: the checker out of its programs'
// reach, and a clean stop on SIGINT, SIGTERM and SIGHUP (every run's
// processes ended, temporary files removed, exit 128 + the signal). Returns
// "" or what could not be done.
std::string contain_checker();

// What a stop (SIGINT, SIGTERM or SIGHUP) does last, after every run is
// ended and before the checker exits: a class writes what it has graded.
// Set once, by the thread that grades; `then` runs on the thread that stops.
void on_stop(void (*then)());

// Whether runs can be sandboxed here; `why` says why not (and sets
// Containment::landlocked where Landlock can stand in). Called once, when
// --sandbox is given, with the files of the command under check (which stay
// in sight even when one is the reference program).
bool sandbox_available(const std::vector<std::string>& checked, std::string& why);

// For a command run through Wine by `loader` (its first word, or the one
// that runs it; "" when it is not run through Wine): unless --env passes a
// WINEPREFIX, a Wine prefix of the checker's own, made and booted once, with
// a server of its own (WINESERVER, the one beside the loader, or
// `server_on_path`), before the first run; its processes ended and the
// prefix removed as the checker exits. Returns "" or what could not be done.
std::string own_wine(const std::string& loader, const std::string& server_on_path);

// Once, before the first run, where the system allows it: the system-call
// filter of every run (Containment::filtered), and the programs that no run
// may start: the reference program (the `worksheet` beside the checker or on
// PATH, or a file of its bytes) unless one of the words of the command under
// check, `checked`, is that file itself or names it (not under --class); and under
// --class the programs of the other submissions, whose builds are the
// folders beside `own_build`.
void prepare_filter(const std::vector<std::string>& checked, const std::string& own_build);

// What the report's first line says of the isolation in force.
std::string isolation();

#ifndef _WIN32
#include <cstdint>
#include <mutex>
#include <set>
#include <sys/types.h>
#include <utility>

// Whether the process numbers may have wrapped around since a run's program
// started, and how many processes the system had made as it did (0: unknown).
struct Wrap {
    bool wrapped = false;
    unsigned long long made = 0;
};

// One run's containment on POSIX systems: a folder of its own, the processes
// it starts (found in /proc as the run goes: its session, its group, and
// every descendant), its limits, and the end of all of them with the run.
class Contained {
public:
    // `limited`: the containment's limits apply (not to the checker's own processes,
    // which a stop asks to end before it ends them).
    explicit Contained(bool limited = true);
    Contained(const Contained&) = delete;
    Contained& operator=(const Contained&) = delete;
    ~Contained();

    // The run's temporary folder; "" when none could be made.
    [[nodiscard]] const std::string& folder() const { return folder_; }
    // Held while the program is started, so that no other run, and no stop,
    // takes it for a process left behind; then started().
    [[nodiscard]] static std::unique_lock<std::mutex> starting();
    void started(pid_t leader);
    // Once in each round of the watch: "" or, in words, the limit that the
    // run has gone past (it is to be stopped).
    std::string tick();
    // As the run ends, before its folder is emptied: "" or, in words, the
    // limit of its folder's that it reached.
    [[nodiscard]] std::string folder_filled() const;
    // Where the sandbox's process outside the run's PID namespace tells that
    // the run's own folder (a tmpfs of its size) filled up: memory shared
    // with the checker, 0 until then.
    [[nodiscard]] int* filled_slot() const { return filled_; }
    // Ends every process of the run. Returns how many were still running
    // after the program had ended on its own (0 when it is stopped).
    // `registry_held`: by a stop, which ends every run.
    int end(bool ended_by_itself, bool registry_held = false);
    // A stop's first step: one of the checker's own processes is asked to end.
    void ask_to_end() const;
    [[nodiscard]] pid_t leader() const { return leader_; }
    // The program's own process: the leader, or in the sandbox the one that
    // the two between run; -1 while it is not there.
    [[nodiscard]] pid_t program() const;
    // Whether the run is sandboxed, or its writes kept in by Landlock (its
    // ABI, or 0): a limited run's where they are in force, never one of the
    // checker's own processes.
    [[nodiscard]] bool sandboxed() const { return limited_ && containment().sandboxed; }
    [[nodiscard]] int landlocked() const { return limited_ ? containment().landlocked : 0; }
    // After end(): the command lines of the processes it counted as left
    // running, and whether each was surely the run's own. It is, in the
    // sandbox (a run's processes are those of its PID namespace); without,
    // only where no other limited run went on beside it, as one whose parent
    // has gone may then have been another's.
    [[nodiscard]] const std::vector<std::string>& left_programs() const { return left_programs_; }
    [[nodiscard]] bool left_exactly() const { return left_exactly_; }
    // The watch on what the run starts, made before its child (0: none);
    // and "" or the finding of a program it started that was not its own.
    std::uint64_t watch();
    [[nodiscard]] std::string ran_other() const;

private:
    // 1 when the run's files are past the limit of bytes, 2 of files, else 0.
    [[nodiscard]] int folder_over() const;

    std::string folder_;
    pid_t leader_ = -1;
    unsigned long long leader_start_ = 0; // in clock ticks after boot, as /proc says
    Wrap wrap_; // whether the process numbers wrapped around since the leader started
    std::set<std::pair<pid_t, unsigned long long>> known_; // pid, start
    long long last_tick_ = 0;
    bool ended_ = false;
    bool limited_ = true;
    int* filled_ = nullptr;
    bool alone_ = true; // no other limited run went on beside it
    std::vector<std::string> left_programs_;
    bool left_exactly_ = true;
    std::uint64_t watch_ = 0;
    std::string ran_; // what a look at its processes found they ran
};

// In the child of a fork, before exec: the limits of a run (async-signal-safe).
void limit_this_process();
// In the child of a fork, its session made, before exec: new user, PID,
// network and mount namespaces, and a root of its own holding read-only
// the system's folders, a minimal /dev, the files of the command under
// check and `working` (the run's working folder, if given), and `folder`
// writable, each at its own path; the checker and the reference program
// hidden. A run's scratch folder (one of Contained's) is a tmpfs of the
// folder's size there, any other (a build's) the folder itself. The working
// folder is entered again in the new root. False (errno set) when refused.
// The launcher makes the sandbox's processes below it (launch_posix.cpp).
bool into_namespaces(const std::string& folder, const std::string& working = "");
// Once for a check, before its first run into the template (below), on the
// checker's side: the sandbox's root built as into_namespaces builds a run's,
// with no run's folder, in user and mount namespaces of its own that only the
// checker holds. False when it could not be made (each run then builds its
// own root).
bool sandbox_template();
// The network namespace of the calling worker's runs in the template, made
// on its first; -1 when none could be made (each run then makes its own).
int worker_network();
// In the child of a fork, its session made, before exec, for a run with a
// scratch folder of Contained's and no working folder of its own: into the
// template's namespaces and the worker's `network` namespace, then new user,
// mount, PID and IPC namespaces of the run's own (and network, without
// `network`), with `folder` a tmpfs of the folder's size and a devpts
// instance of its own. False (errno set) when refused.
bool into_template(const std::string& folder, int network);
// In the sandbox's process outside a templated run's PID namespace, with
// `first` (that namespace's first process) started: the run's mount
// namespace handed to the checker, which lets it go once both have ended
// (its end waits for the kernel, which no run then waits for).
void hand_off_namespaces(pid_t first);
// In the first process of a run's PID namespace: its own /proc, the host's
// root let go (not in the template's, which holds none), and a neutral name
// (as a shell's) for the program's parent. False when the template's run has
// no /proc of its own.
bool mount_own_proc(bool templated);
// In the sandbox's process outside the PID namespace, as the program ended:
// 1 when `folder` (a tmpfs of its size) is full, 2 when out of files, else 0.
int tmpfs_filled(const std::string& folder);
// In the child of a fork, before exec, where namespaces were refused: writes
// kept to `folder` (and /dev), reads and execution to the same paths as in
// the sandbox's root, by Landlock; false when refused.
bool restrict_writes(const std::string& folder, const std::string& working = "");

// The watch on the programs that a run starts (filter_posix.cpp): a run's
// token, made before its child (0 where there is no watch), ended with the
// run; what it found, "" or a finding; and what a process of the run runs now.
std::uint64_t watch_run();
void end_watch(std::uint64_t token);
std::string watch_verdict(std::uint64_t token);
std::string judge_process(pid_t pid);
// In the child, before exec (async-signal-safe): the filter set, with the
// run's watch where `token` is not 0; false when refused.
bool filter_this_process(std::uint64_t token);
#endif
