// The launcher on POSIX systems: every process of the checker's is made here.
// A run's program by posix_spawn; where something must be set before exec (a
// limit, Landlock, the system-call filter), by a child that shares the
// checker's memory until it execs (by fork where there is no filter); in the
// sandbox, by fork, two processes down. The containment's trials in a child
// of their own.
#include "system/launch.h"
#include "system/trial.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::string reason(int error)
{
    std::array<char, 256> buf{};
    return strerror_r(error, buf.data(), buf.size());
}

void closefd(int& fd)
{
    if (fd >= 0) {
        close(fd);
    }
    fd = -1;
}

namespace {

// The steps of the child's set-up, named for the message when one fails.
enum Stage {
    stage_pgrp,
    stage_stdin,
    stage_stdout,
    stage_stderr,
    stage_limit,
    stage_exec,
    stage_terminal,
    stage_sandbox,
    stage_folder,
    stage_filter
};
const std::array<const char*, 10> stage_names{"make a session", "connect standard input",
    "connect standard output", "connect standard error", "set the address space limit",
    "start the program", "open the pseudo-terminal", "enter the sandbox", "enter its folder",
    "set the system-call filter"};

struct Failure {
    int stage;
    int error;
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void fail_child(int report, int stage)
{
    const Failure f{stage, errno};
    [[maybe_unused]] const ssize_t n = write(report, &f, sizeof f);
    _exit(126);
}

// Every descriptor closed but `keep` (-1 for none), in a process that will not exec:
// in two calls where the kernel has close_range, else one at a time.
void close_all_but(int keep)
{
#ifdef SYS_close_range
    const auto above = static_cast<unsigned>(keep + 1);
    if (syscall(SYS_close_range, above, ~0U, 0U) == 0 &&
        (keep <= 0 || syscall(SYS_close_range, 0U, above - 2, 0U) == 0)) {
        return;
    }
#endif
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

// The end of a process as another saw it: the same exit status, or the same signal.
[[noreturn]] void end_as(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

pid_t wait_for(pid_t pid, int& status)
{
    pid_t got = -1;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

// What the program's process does once in the sandbox, and what the two
// processes between the checker and it need. Those two share one copy of the
// checker's memory, and the program that copy until it starts (clone with
// CLONE_VM): a fork for each would copy the checker's page tables twice more
// for every run, and free them again. Between clone and exec only
// async-signal-safe calls, on stacks of their own; errno is one for all three,
// and none of them looks at it but for EINTR, which none can get (no handlers).
struct Relay {
    std::array<int, 2> told{-1, -1};
    int report = -1;
    void (*then)(void*) = nullptr; // does not return
    void* arg = nullptr;
    char* program_stack = nullptr; // its top
    bool templated = false;        // in the template's root (into_template)
};

constexpr std::size_t relay_stack_size = std::size_t{256} << 10;

// The program's process, inside the namespaces: on to exec (then).
int program_process(void* data)
{
    auto* relay = static_cast<Relay*>(data);
    close(relay->told[0]);
    close(relay->told[1]);
    relay->then(relay->arg);
    _exit(127);
}

// The namespace's first process: mounts its /proc, starts the program and
// waits for it (the checker, sharing its memory, waits until it has started).
// The program's end is told at once; what it left behind, handed to this
// process, keeps the namespace until the checker ends it.
int first_process(void* data)
{
    auto* relay = static_cast<Relay*>(data);
    if (!mount_own_proc(relay->templated)) {
        fail_child(relay->report, stage_sandbox);
    }
    const int program =
        clone(program_process, relay->program_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, data);
    if (program < 0) {
        fail_child(relay->report, stage_sandbox);
    }
    close_all_but(relay->told[1]);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(-1, &status, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        if (got == program) {
            [[maybe_unused]] const ssize_t n = write(relay->told[1], &status, sizeof status);
            close(relay->told[1]);
        }
    }
    _exit(0);
}

// In the child of a fork, its session made, before exec: new user, PID,
// network and mount namespaces and a root of its own (into_namespaces), or
// the template's, `templated` (into_template), with `folder` the one writable
// place and `working` the folder entered. Goes on
// to `then` in the program's process, two processes down (those between end
// as it does); returns when refused. As the program ends, `filled` (where
// given) is told whether a scratch folder filled up (tmpfs_filled).
void enter_sandbox(const std::string& folder, const std::string& working, int network,
    bool templated, int* filled, int report, void (*then)(void*), void* arg)
{
    if (!(templated ? into_template(folder, network) : into_namespaces(folder, working))) {
        return;
    }
    // This process stays outside the new PID namespace and ends as the program
    // did; its child is the namespace's first process, which would ignore
    // signals such as SIGPIPE, so the program is that one's child.
    Relay relay;
    relay.report = report;
    relay.then = then;
    relay.arg = arg;
    relay.templated = templated;
    if (pipe2(relay.told.data(), O_CLOEXEC) != 0) {
        return;
    }
    // Anonymous memory: no file, which mmap is told by -1.
    constexpr int read_write = PROT_READ | PROT_WRITE;
    constexpr int stack_memory = MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK;
    // cppcheck-suppress invalidFunctionArg
    void* stacks = mmap(nullptr, 2 * relay_stack_size, read_write, stack_memory, -1, 0);
    if (stacks == MAP_FAILED) {
        return;
    }
    char* base = static_cast<char*>(stacks);
    relay.program_stack = base + 2 * relay_stack_size;
    const pid_t first = clone(first_process, base + relay_stack_size, CLONE_VM | SIGCHLD, &relay);
    if (first < 0) {
        return;
    }
    if (templated) {
        hand_off_namespaces(first);
    }
    // What the terminal sends its session's leader as it closes is the
    // program's to take, not this process's (which only tells its end).
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        std::signal(sig, SIG_IGN);
    }
    close_all_but(relay.told[0]);
    int program = 0;
    if (read(relay.told[0], &program, sizeof program) == sizeof program) {
        if (filled != nullptr) {
            *filled = tmpfs_filled(folder); // gone with the run's last process
        }
        end_as(program); // what the program left is the checker's to find
    }
    int status = 0;
    wait_for(first, status);
    end_as(status);
}

// The last steps of a run's child, in the sandbox in the program's own
// process: limits, the system-call filter (with `watch`, the run's watch on
// what it starts; 0: none), and exec.
struct Start {
    const Command* command;
    const Setup* setup;
    char** argv;
    char** envp;
    const Contained* contained;
    const std::string* folder;
    int report;
    bool sandboxed;
    std::uint64_t watch;
};

[[noreturn]] void start_program(void* data)
{
    const Start& s = *static_cast<const Start*>(data);
    const Setup& setup = *s.setup;
    const int report = s.report;
    if (s.sandboxed && !setup.folder.empty() && chdir(setup.folder.c_str()) != 0) {
        fail_child(report, stage_sandbox);
    }
    if (s.contained->landlocked() > 0 && !restrict_writes(*s.folder, setup.folder)) {
        fail_child(report, stage_sandbox);
    }
    // Descriptors 0 to 2 and no other reach the program: the rest close at
    // exec (the report pipe is needed until then).
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
    {
        for (int fd = 3; fd < 65536; ++fd) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    if (setup.limited) {
        limit_this_process();
    }
    if (setup.address_limit > 0) {
        const auto lim = static_cast<rlim_t>(setup.address_limit);
        const rlimit r{lim, lim};
        if (setrlimit(RLIMIT_AS, &r) != 0) {
            fail_child(report, stage_limit);
        }
    }
    // Last, as it may refuse what the set-up needs (a mount, in the sandbox).
    if (setup.limited && containment().filtered && !filter_this_process(s.watch)) {
        fail_child(report, stage_filter);
    }
    execve(s.command->path.c_str(), s.argv, s.envp);
    fail_child(report, stage_exec);
}

// The child of a run that posix_spawn cannot start: one with an address limit
// or the system-call filter (set before exec), and every run in the sandbox.
[[noreturn]] void child(const Command& command, const Setup& setup, Fds& fds, char** argv,
    char** envp, const Contained& contained, std::uint64_t watch, bool templated, int network)
{
    const int report = fds.report[1];
    // Every signal as a fresh process has it; SIGPIPE ignored only when asked.
    struct sigaction action { };
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        action.sa_handler = sig == SIGPIPE && setup.sigpipe_ignored ? SIG_IGN : SIG_DFL;
        if (sigaction(sig, &action, nullptr) != 0 && sig != SIGKILL && sig != SIGSTOP) {
            // One of glibc's own (32 and 33), which its sigaction refuses: a
            // checker started by posix_spawn has them ignored, and exec would
            // pass that on. Set by the kernel's call, whose all-zero sigaction
            // is SIG_DFL with no flags and an empty mask, however it is laid out.
            const std::array<unsigned long, 8> fresh{};
            syscall(SYS_rt_sigaction, sig, fresh.data(), nullptr, (NSIG - 1) / 8);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setsid() < 0) {
        fail_child(report, stage_pgrp);
    }
    if (setup.terminal) {
        // Opened in the new session, the terminal becomes the controlling one.
        const int tty = open(fds.slave.c_str(), O_RDWR);
        if (tty < 0 || dup2(tty, 0) < 0 || dup2(tty, 1) < 0) {
            fail_child(report, stage_terminal);
        }
        if (tty > 2) {
            close(tty);
        }
    } else if (setup.input_closed) {
        close(0);
    } else if (dup2(fds.in[0], 0) < 0) {
        fail_child(report, stage_stdin);
    }
    switch (setup.terminal ? Output::closed : setup.out) {
    case Output::pipe:
    case Output::broken:
        if (dup2(fds.out[1], 1) < 0) {
            fail_child(report, stage_stdout);
        }
        break;
    case Output::full: {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0) {
            fail_child(report, stage_stdout);
        }
        if (full != 1) {
            close(full);
        }
        break;
    }
    case Output::closed:
        if (!setup.terminal) {
            close(1);
        }
        break;
    }
    if (!fds.err_slave.empty()) {
        const int tty = open(fds.err_slave.c_str(), O_RDWR | O_NOCTTY);
        if (tty < 0 || dup2(tty, 2) < 0) {
            fail_child(report, stage_terminal);
        }
        if (tty > 2) {
            close(tty);
        }
    } else if (dup2(setup.merged ? fds.out[1] : fds.err[1], 2) < 0) {
        fail_child(report, stage_stderr);
    }
    if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) {
        fail_child(report, stage_folder);
    }
    // The one folder that the run may write: a build's own, else the run's;
    // entered again inside the sandbox, where it is the folder's own mount.
    const std::string& folder = setup.folder.empty() ? contained.folder() : setup.folder;
    Start start{
        &command, &setup, argv, envp, &contained, &folder, report, contained.sandboxed(), watch};
    if (start.sandboxed) {
        enter_sandbox(folder, setup.folder, network, templated, contained.filled_slot(), report,
            start_program, &start);
        fail_child(report, stage_sandbox); // refused
    }
    start_program(&start);
}

// What a child that shares the checker's memory starts.
struct Started {
    const Command* command;
    const Setup* setup;
    Fds* fds;
    char** argv;
    char** envp;
    const Contained* contained;
    std::uint64_t watch;
};

int start_started(void* what)
{
    const Started& s = *static_cast<const Started*>(what);
    child(*s.command, *s.setup, *s.fds, s.argv, s.envp, *s.contained, s.watch, false, -1);
}

// The child of a run outside the sandbox that posix_spawn cannot start: it
// shares the checker's memory, on a stack of its own, and the checker's thread
// waits until it has started the program or failed (as posix_spawn's child
// does), so that its start costs the same however much memory the checker
// holds. A sanitizer's runtime is not made for such a child: there, a fork.
// -1 (errno set) when it could not start.
pid_t start_sharing_memory(Started& s)
{
#if defined(__SANITIZE_ADDRESS__)
    const pid_t pid = fork();
    if (pid == 0) {
        start_started(&s);
    }
    return pid;
#else
    thread_local std::vector<char> stack(relay_stack_size);
    // No handler of the checker's may run in the child, which sets its own.
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    const pid_t pid =
        clone(start_started, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    errno = error;
    return pid;
#endif
}

// Starts the program with posix_spawn, which costs the same however much
// memory the checker holds (a fork copies its page tables). Returns -1 and
// sets `failed` when it cannot.
pid_t spawn(const Command& command, const Setup& setup, const Fds& fds, char** argv, char** envp,
    Contained& contained, std::string& failed)
{
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t act;
    if (const int e = posix_spawnattr_init(&attr); e != 0) {
        failed = std::string("could not prepare the start of the program: ") + reason(e);
        return -1;
    }
    if (const int e = posix_spawn_file_actions_init(&act); e != 0) {
        posix_spawnattr_destroy(&attr);
        failed = std::string("could not prepare the start of the program: ") + reason(e);
        return -1;
    }
    // The first call of the set-up that fails, with its reason.
    int error = 0;
    const char* failed_step = "";
    const auto step = [&](const char* what, int result) {
        if (result != 0 && error == 0) {
            error = result;
            failed_step = what;
        }
    };
    sigset_t mask;
    sigemptyset(&mask);
    step("set the signal mask", posix_spawnattr_setsigmask(&attr, &mask));
    // Every signal as a fresh process has it; SIGPIPE ignored only when asked.
    // Filled bit by bit: sigfillset leaves out glibc's own two (32 and 33),
    // which its posix_spawn then sets to be ignored in the program.
    sigset_t reset;
    std::memset(&reset, 0xff, sizeof reset);
    if (setup.sigpipe_ignored) {
        sigdelset(&reset, SIGPIPE);
    }
    step("reset the signals", posix_spawnattr_setsigdefault(&attr, &reset));
    // A session of its own: no controlling terminal but the one it is given.
    const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID;
    if (setup.terminal) {
        // Opened in the new session, the terminal becomes the controlling one.
        step("connect the terminal",
            posix_spawn_file_actions_addopen(&act, 0, fds.slave.c_str(), O_RDWR, 0));
        step("connect the terminal", posix_spawn_file_actions_adddup2(&act, 0, 1));
    } else {
        if (setup.input_closed) {
            step("close standard input", posix_spawn_file_actions_addclose(&act, 0));
        } else {
            step("connect standard input", posix_spawn_file_actions_adddup2(&act, fds.in[0], 0));
        }
        switch (setup.out) {
        case Output::pipe:
        case Output::broken:
            step("connect standard output", posix_spawn_file_actions_adddup2(&act, fds.out[1], 1));
            break;
        case Output::full:
            step("connect standard output",
                posix_spawn_file_actions_addopen(&act, 1, "/dev/full", O_WRONLY, 0));
            break;
        case Output::closed:
            step("close standard output", posix_spawn_file_actions_addclose(&act, 1));
            break;
        }
    }
    if (!fds.err_slave.empty()) {
        step("connect standard error to its terminal",
            posix_spawn_file_actions_addopen(&act, 2, fds.err_slave.c_str(), O_RDWR | O_NOCTTY, 0));
    } else {
        step("connect standard error",
            posix_spawn_file_actions_adddup2(&act, setup.merged ? fds.out[1] : fds.err[1], 2));
    }
    if (!setup.folder.empty()) {
        step("enter its folder", posix_spawn_file_actions_addchdir_np(&act, setup.folder.c_str()));
    }
    step("close the other descriptors", posix_spawn_file_actions_addclosefrom_np(&act, 3));
    step("set the start's flags", posix_spawnattr_setflags(&attr, flags));
    pid_t pid = -1;
    if (error == 0) {
        failed_step = "start the program";
        auto starting = Contained::starting();
        error = posix_spawn(&pid, command.path.c_str(), &act, &attr, argv, envp);
        if (error == 0) {
            contained.started(pid);
        }
    }
    posix_spawn_file_actions_destroy(&act);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        failed = std::string("could not ") + failed_step + ": " + reason(error);
        return -1;
    }
    return pid;
}

// In the checker, once the child has them: its ends of the pipes, which
// would otherwise keep them open after the program has ended.
void close_child_ends(Fds& fds)
{
    closefd(fds.in[0]);
    closefd(fds.out[1]);
    closefd(fds.err[1]);
    closefd(fds.report[1]);
}

} // namespace

Launched::Launched(pid_t pid, Contained& contained)
    : pid_(pid)
    , contained_(&contained)
{
}

Launched::Launched(Launched&& other) noexcept
    : pid_(other.pid_)
    , contained_(other.contained_)
    , reaped_(other.reaped_)
{
    other.pid_ = -1;
}

Launched& Launched::operator=(Launched&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = other.pid_;
        contained_ = other.contained_;
        reaped_ = other.reaped_;
        other.pid_ = -1;
    }
    return *this;
}

Launched::~Launched()
{
    release();
}

void Launched::release()
{
    if (pid_ > 0 && !reaped_) {
        // Its run is ended first (at once, if it was already): once waited
        // for, its number may be another's.
        contained_->end(false);
        waitpid(pid_, nullptr, WNOHANG);
    }
    pid_ = -1;
}

bool Launched::reap(int& status)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + Millis(5000);
    for (;;) {
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            return true;
        }
        if ((got < 0 && errno != EINTR) || Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(Millis(1));
    }
}

Launched launch(const Command& command, const Setup& setup, Fds& fds, char** argv, char** envp,
    Contained& contained, std::string& failed)
{
    const bool filtered = setup.limited && containment().filtered;
    if (setup.address_limit == 0 && !contained.sandboxed() && contained.landlocked() == 0 &&
        !filtered) {
        const pid_t pid = spawn(command, setup, fds, argv, envp, contained, failed);
        close_child_ends(fds);
        closefd(fds.report[0]);
        return pid < 0 ? Launched() : Launched(pid, contained);
    }

    // An address limit is set between fork and exec, which posix_spawn cannot
    // do, and so are the sandbox, Landlock and the filter. A run's scratch
    // folder and the checker's folder are all that a check's runs have of their
    // own in the sandbox: each of those starts in the template's root, made once.
    const std::uint64_t watch = filtered ? contained.watch() : 0;
    const bool templated = contained.sandboxed() && setup.folder.empty() && sandbox_template();
    const int network = templated ? worker_network() : -1;
    pid_t pid = -1;
    {
        auto starting = Contained::starting();
        if (filtered && !contained.sandboxed()) {
            Started s{&command, &setup, &fds, argv, envp, &contained, watch};
            pid = start_sharing_memory(s);
        } else {
            pid = fork();
            if (pid == 0) {
                child(command, setup, fds, argv, envp, contained, watch, templated, network);
            }
        }
        if (pid > 0) {
            contained.started(pid);
        }
    }
    if (pid < 0) {
        failed = std::string("could not fork: ") + reason(errno);
        return {};
    }
    close_child_ends(fds);

    // The report pipe closes at exec; before that, a failed step writes to it.
    Failure failure{-1, 0};
    ssize_t got = 0;
    pollfd ready{fds.report[0], POLLIN, 0};
    if (poll(&ready, 1, 10000) > 0) {
        do {
            got = read(fds.report[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
    }
    closefd(fds.report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        contained.end(false);
        waitpid(pid, nullptr, 0);
        const auto stage = static_cast<size_t>(failure.stage);
        failed = std::string("could not ") +
            (stage < stage_names.size() ? stage_names[stage] : "set up the program") + ": " +
            reason(failure.error);
        return {};
    }
    return {pid, contained};
}

bool in_child(int (*body)(), int& status)
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    return child > 0 && wait_for(child, status) == child;
}

bool run_quietly(char* const* argv, char* const* envp, int& status)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) {
            _exit(127);
        }
        for (int fd = 0; fd < 3; ++fd) {
            dup2(null, fd);
        }
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    return child > 0 && wait_for(child, status) == child;
}
