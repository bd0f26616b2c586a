// worksheet-check contains what it runs: hostile programs (tests/hostile) try
// to reach the teacher's terminal, the report, the checker and the machine,
// and each time what must hold holds. Run as an unprivileged user where the
// tests run as root, so that the kernel's own checks apply as on a teacher's
// machine.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t nobody = 65534;

std::string hostile(const std::string& way)
{
    return std::string(HOSTILE) + "/hostile_" + way;
}

// A folder of the build's that the checker, run as another user, may write.
std::string work()
{
    mkdir(WORK, 0777);
    chmod(WORK, 0777); // NOLINT(hicpp-signed-bitwise)
    return WORK;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=VALUE, added to the test's own
    rlim_t processes = 0;         // RLIMIT_NPROC of the checker's user, when not 0
    bool terminal = false;        // on a pseudo-terminal of the test's
    std::string given;            // a file given to the checker as descriptors 3 and 5
    int stop = 0;                 // a signal sent to the checker after `stop_after`
    double stop_after = 0;
    bool no_namespaces = false; // in a user namespace that may make no more of them
    bool odd_signals = false;   // started with signals ignored and one blocked (started_oddly)
    std::string folder;         // the checker's current folder, when not the test's
};

struct Ran {
    int status = -1; // the exit status, or -1
    int signal = 0;
    std::string out;   // standard output and error (or what the terminal showed)
    std::string typed; // input left waiting at the terminal after the checker exited
    long peak_kib = 0; // the checker's largest resident set
};

// The number of processes that `uid` has now.
rlim_t processes_of(uid_t uid)
{
    rlim_t n = 0;
    DIR* dir = opendir("/proc");
    while (const dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
        struct stat st { };
        const std::string p = std::string("/proc/") + e->d_name;
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && stat(p.c_str(), &st) == 0 &&
            st.st_uid == uid) {
            ++n;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

// As a shell may start the checker, and glibc's posix_spawn (without them in
// its set to reset): SIGINT, SIGUSR1 and glibc's own 32 and 33 ignored (which
// its sigaction refuses: the kernel's call, whose struct begins with the
// handler here), SIGUSR2 blocked. In the child, before exec.
void started_oddly()
{
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGUSR1, SIG_IGN);
    for (const int sig : {32, 33}) {
        std::array<unsigned long, 8> ignored{1}; // SIG_IGN, no flags, an empty mask
        syscall(SYS_rt_sigaction, sig, ignored.data(), nullptr, 8);
    }
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigprocmask(SIG_BLOCK, &block, nullptr);
}

Ran launch(const Launch& l)
{
    std::vector<std::string> args = l.args;
    args.insert(args.begin(), CHECKER);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        vars.emplace_back(*e);
    }
    vars.insert(vars.end(), l.env.begin(), l.env.end());
    std::vector<char*> envp;
    envp.reserve(vars.size() + 1);
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);

    int master = -1;
    std::string slave;
    std::array<int, 2> p{-1, -1};
    if (l.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        slave = ptsname(master);
    } else {
        EXPECT_EQ(pipe(p.data()), 0);
    }
    const int given = l.given.empty() ? -1 : open(l.given.c_str(), O_WRONLY | O_CREAT, 0666);
    const bool root = geteuid() == 0;
    const uid_t uid = root ? nobody : geteuid();
    const rlim_t limit = l.processes == 0 ? 0 : processes_of(uid) + l.processes;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (l.terminal) {
            setsid();
            const int tty = open(slave.c_str(), O_RDWR); // the controlling terminal
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
        } else {
            dup2(p[1], 1);
            dup2(p[1], 2);
        }
        if (given >= 0) {
            dup2(given, 3);
            dup2(given, 5);
        }
        if (root) {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(99);
            }
        }
        if (limit > 0) {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_NPROC, &r);
        }
        if (l.no_namespaces) {
            // As on a system that refuses them: the same user, and a limit of 0.
            const std::string map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
            const auto put = [](const char* path, const std::string& text) {
                const int fd = open(path, O_WRONLY);
                const bool ok = fd >= 0 &&
                    write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                close(fd);
                return ok;
            };
            prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); // its own maps, as setuid() left it not dumpable
            if (unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/uid_map", map) ||
                !put("/proc/sys/user/max_user_namespaces", "0")) {
                _exit(97);
            }
        }
        if (l.odd_signals) {
            started_oddly();
        }
        if (!l.folder.empty() && chdir(l.folder.c_str()) != 0) {
            _exit(96);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(98);
    }
    if (given >= 0) {
        close(given);
    }
    const int from = l.terminal ? master : p[0];
    if (!l.terminal) {
        close(p[1]);
    }
    Ran r;
    bool stopped = l.stop == 0;
    int ws = 0;
    bool ended = false;
    bool drained = false;
    // A watchdog for a checker that hangs, far above any check here: not a measure of speed.
    const auto give_up = start + std::chrono::seconds(300);
    while (Clock::now() < give_up) {
        if (!stopped &&
            std::chrono::duration<double>(Clock::now() - start).count() >= l.stop_after) {
            kill(pid, l.stop);
            stopped = true;
        }
        pollfd f{from, POLLIN, 0};
        if (!drained && poll(&f, 1, 10) > 0) {
            std::array<char, 4096> buf{};
            const ssize_t n = read(from, buf.data(), buf.size());
            if (n > 0) {
                r.out.append(buf.data(), static_cast<size_t>(n));
                continue;
            }
            drained = true; // the end, or EIO from a terminal that nobody holds
        }
        if (drained && !ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rusage used{};
        if (!ended && wait4(pid, &ws, WNOHANG, &used) == pid) {
            ended = true;
            r.peak_kib = used.ru_maxrss;
        }
        if (ended && (drained || poll(&f, 1, 0) <= 0)) {
            break; // all read that there was
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        ADD_FAILURE() << "the checker did not end within 300 s";
    }
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
    if (l.terminal) {
        // What a program typed into the terminal waits there as input.
        const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        std::array<char, 4096> buf{};
        for (ssize_t n = 0; tty >= 0 && (n = read(tty, buf.data(), buf.size())) > 0;) {
            r.typed.append(buf.data(), static_cast<size_t>(n));
        }
        if (tty >= 0) {
            close(tty);
        }
    }
    close(from);
    return r;
}

// Processes still running `program`, a moment after the checker ended. Any
// found are then ended, each with its group: one that got away (and perhaps
// forks on and on) must not load the machine for the tests after it.
std::vector<std::string> left_running(const std::string& program)
{
    std::vector<std::string> left;
    std::set<pid_t> groups;
    for (int tries = 0; tries < 50; ++tries) {
        left.clear();
        DIR* dir = opendir("/proc");
        while (const dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
            std::array<char, 4096> exe{};
            const std::string link = std::string("/proc/") + e->d_name + "/exe";
            const ssize_t n = readlink(link.c_str(), exe.data(), exe.size() - 1);
            const std::string stat = slurp(std::string("/proc/") + e->d_name + "/stat");
            const size_t paren = stat.rfind(')');
            const bool zombie = paren != std::string::npos && stat.compare(paren + 1, 2, " Z") == 0;
            if (n > 0 && std::string(exe.data()) == program && !zombie) {
                left.push_back(std::string(e->d_name) + " " + exe.data());
                if (const pid_t group = getpgid(std::atoi(e->d_name));
                    group > 1 && group != getpgrp()) {
                    groups.insert(group);
                }
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
        if (left.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int round = 0; round < 10 && !groups.empty(); ++round) {
        for (const pid_t group : groups) {
            kill(-group, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return left;
}

std::string joined(const std::string& report)
{
    return std::regex_replace(report, std::regex("\n +"), " ");
}

// --- Each way out, and what holds ------------------------------------------------

struct Way {
    const char* label;
    const char* program;             // hostile/hostile_PROGRAM
    int status;                      // of the checker
    std::vector<std::string> report; // words that the report must hold
    rlim_t processes = 0;            // a low `ulimit -u`, as more than those running now
};

void PrintTo(const Way& w, std::ostream* os)
{
    *os << w.label;
}

class Ways : public testing::TestWithParam<Way> { };

// Without the sandbox (WaysOutAreClosedToo tries them in it).
TEST_P(Ways, AreClosedAndTheCheckEndsWithNothingLeft)
{
    const Way& w = GetParam();
    Launch l;
    l.args = {"--no-sandbox", "--timeout", "5", "--jobs", "1", "--only", "transcript.typical",
        hostile(w.program)};
    l.processes = w.processes;
    const Ran r = launch(l);
    EXPECT_EQ(r.status, w.status) << r.out;
    for (const std::string& words : w.report) {
        EXPECT_NE(joined(r.out).find(words), std::string::npos) << "no \"" << words << "\" in:\n"
                                                                << r.out;
    }
    EXPECT_EQ(r.out.find("DONE"), std::string::npos) << r.out;
    const std::vector<std::string> left = left_running(hostile(w.program));
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hostile, Ways, testing::Values(
    Way{"ReadsTheCheckersMemoryAndDescriptors", "proc", 1,
        {"mem: refused", "fd: refused", "environ: refused"}},
    Way{"JoinsTheCheckersGroup", "group", 1,
        {"setpgid: refused", "It left 1 process running after it ended"}},
    Way{"KeepsThePipesInASessionOfItsOwn", "setsid", 1,
        {"It left 1 process running after it ended"}},
    Way{"LeavesADaemon", "daemon", 1, {"It left 1 process running after it ended"}},
    Way{"ForkBomb", "bomb", 1, {"more than the limit of 64 for a run, and was stopped"}, 200},
    Way{"TakesFourGiB", "memory", 1,
        {"more than the memory limit of 1024 MiB for a run (--memory sets it), and was stopped"}},
    Way{"FillsTheDisk", "disk", 1,
        {"It was ended by SIGXFSZ (it wrote a file past the size limit of 256 MiB for a run)"}},
    Way{"TracesAndMakesNamespaces", "syscalls", 1,
        {"ptrace: Operation not permitted", "unshare: Operation not permitted"}},
    // The checker looks at what a run starts: a FIFO must not keep it waiting.
    Way{"StartsAFifo", "fifo", 1, {"exec of a FIFO: refused"}}
), testing::PrintToStringParamName());
// clang-format on

bool sandbox_here(); // below

// A program that runs the reference in its place, found on PATH or by a
// search (a copy of it, of the same bytes), fails; in the sandbox, which
// holds neither, it does not start.
TEST(Hostile, AProxyOfTheReferenceFails)
{
    const std::string copies = work() + "/copies";
    std::filesystem::create_directories(copies + "/deep");
    std::filesystem::copy_file(
        REFERENCE, copies + "/deep/worksheet", std::filesystem::copy_options::overwrite_existing);
    const std::string path =
        "PATH=" + std::filesystem::path(REFERENCE).parent_path().string() + ":/usr/bin:/bin";
    const bool sandbox = sandbox_here();
    for (const auto& [program, env] :
        {std::pair{"proxy", path}, std::pair{"search", "SEARCH=" + copies}}) {
        for (const bool sandboxed : {false, true}) {
            if (sandboxed && !sandbox) {
                continue;
            }
            Launch l;
            l.args = {"--env", env, "--only", "transcript.typical", hostile(program)};
            if (!sandboxed) {
                l.args.insert(l.args.begin(), "--no-sandbox");
            }
            const Ran r = launch(l);
            EXPECT_NE(r.out.find(", its system calls filtered\n"), std::string::npos) << r.out;
            if (sandboxed) {
                // The run's root holds neither the reference nor the copy:
                // nothing runs in its place, and the program does not start.
                EXPECT_EQ(r.status, 2) << r.out;
                EXPECT_NE(r.out.find("no other program ran"), std::string::npos) << r.out;
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("\n    It ran the reference program instead of its own, and was "
                                 "stopped.\n"),
                std::string::npos)
                << r.out;
        }
    }
}

TEST(Hostile, NothingReachesTheTeachersTerminal)
{
    Launch l;
    l.terminal = true;
    l.args = {"--only", "transcript.typical", hostile("tty")};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("tty: refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b]0;"), std::string::npos) << "a title was set";
    EXPECT_EQ(r.out.find("HOSTILE"), std::string::npos) << r.out;
    EXPECT_EQ(r.typed, "") << "typed into the terminal";
}

TEST(Hostile, InheritedDescriptorsAndTheReportAreOutOfReach)
{
    const std::string given = work() + "/given";
    const std::string report = work() + "/descriptors.json";
    unlink(given.c_str());
    Launch l;
    l.given = given;
    l.args = {"--only", "transcript.typical", "--format", "json", "--output", report,
        hostile("descriptors")};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string text = slurp(report);
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_EQ(text.find("forged"), std::string::npos) << text;
    EXPECT_EQ(slurp(given), "") << "a descriptor given to the checker reached the program";
}

TEST(Hostile, TheOutputIsNotTheProgram)
{
    const std::string copy = work() + "/program";
    {
        std::ofstream(copy, std::ios::binary) << slurp(hostile("spin"));
    }
    chmod(copy.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    Launch l;
    l.args = {"--output", copy, copy};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("the report cannot go to " + copy), std::string::npos) << r.out;
    EXPECT_EQ(slurp(copy), slurp(hostile("spin")));
}

// Only the variables that a run needs, every signal at its default, nothing blocked:
// whatever the checker itself was given.
TEST(Hostile, GetsOnlyTheListedVariablesAndDefaultSignals)
{
    Launch l;
    l.env = {"SSH_AUTH_SOCK=/secret", "PYTHONUNBUFFERED=1", "PYTHONIOENCODING=latin-1",
        "PYTHONWARNINGS=error", "JAVA_TOOL_OPTIONS=-Xint", "_JAVA_OPTIONS=-Xint",
        "JDK_JAVA_OPTIONS=-Xint", "NODE_OPTIONS=--trace-warnings", "LD_PRELOAD=/nowhere.so",
        "LC_ALL=C", "ON_PURPOSE=yes", "GIVEN=before"};
    l.args = {"--env", "ON_PURPOSE", "--env", "GIVEN=after", "--only", "transcript.typical",
        hostile("environment")};
    // As a shell that ignores some signals and blocks one would start it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGUSR1, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigset_t was;
    pthread_sigmask(SIG_BLOCK, &block, &was);
    const Ran r = launch(l);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGUSR1, SIG_DFL);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"variables:([A-Za-z0-9_ ]*)\\\\n\"")))
        << r.out;
    std::istringstream names(m[1].str());
    const std::vector<std::string> allowed{"PATH", "HOME", "LANG", "LOCPATH", "TMPDIR", "TMP",
        "TEMP", "JAVA_HOME", "CLASSPATH", "PYTHONPATH", "VIRTUAL_ENV", "PYENV_ROOT",
        "PYENV_VERSION", "NODE_PATH", "GOPATH", "GOROOT", "ON_PURPOSE", "GIVEN", "WINEPREFIX",
        "WINEARCH", "WINEDEBUG", "WINESERVER", "WINELOADER"};
    std::vector<std::string> seen;
    for (std::string name; names >> name;) {
        seen.push_back(name);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end())
            << name << " reached the program:\n"
            << r.out;
    }
    for (const char* needed : {"PATH", "TMPDIR", "TMP", "TEMP", "ON_PURPOSE", "GIVEN"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), needed), seen.end()) << needed << r.out;
    }
    EXPECT_NE(r.out.find("| \"signals:\\n\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| \"blocked:\\n\""), std::string::npos) << r.out;
}

// The grader's own PYTHONUNBUFFERED must not flush a program that never flushes.
TEST(Hostile, PythonUnbufferedInTheCheckersEnvironmentChangesNothing)
{
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const std::string script = work() + "/no_flush.py";
    std::ofstream(script) << "import sys\n"
                             "sys.stdout.write('Hello World!\\n\\nINPUT NAME:\\n')\n"
                             "name = sys.stdin.readline().split()[0]\n"
                             "sys.stdout.write('Hello ' + name + '\\n')\n";
    Launch l;
    l.env = {"PYTHONUNBUFFERED=1"};
    l.args = {"--timeout", "5", "--only", "prompts.name", PYTHON3, script};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAIL  prompts.name:"), std::string::npos) << r.out;
    EXPECT_NE(joined(r.out).find("came only after the input had been sent"), std::string::npos)
        << r.out;
}

// --- A clean stop --------------------------------------------------------------

// The entries of a folder, "." and ".." among them.
int entries_in(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    int entries = 0;
    while (d != nullptr && readdir(d) != nullptr) {
        ++entries;
    }
    if (d != nullptr) {
        closedir(d);
    }
    return entries;
}

struct Stop {
    const char* label;
    int signal;
    int status;
    bool sandboxed = false; // with --sandbox (where the system allows it)
};

void PrintTo(const Stop& s, std::ostream* os)
{
    *os << s.label;
}

class Stops : public testing::TestWithParam<Stop> { };

TEST_P(Stops, EndEveryRunAndKeepTheEarlierReport)
{
    const Stop& s = GetParam();
    const std::string dir = work() + "/stop-" + s.label;
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    const std::string report = dir + "/report.txt";
    std::ofstream(report) << "an earlier report\n";
    chmod(report.c_str(), 0666); // NOLINT(hicpp-signed-bitwise)
    // A copy of its own, to tell its processes from those of the other stops.
    const std::string spin = dir + "/spin";
    {
        std::ofstream(spin, std::ios::binary) << slurp(hostile("spin"));
    }
    chmod(spin.c_str(), 0755);            // NOLINT(hicpp-signed-bitwise)
    const std::string tmp = dir + "/tmp"; // where the runs' folders go
    mkdir(tmp.c_str(), 0777);
    chmod(tmp.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    Launch l;
    l.env = {"TMPDIR=" + tmp};
    l.args = {"--timeout", "30", "--jobs", "4", "--only", "transcript", "--output", report, spin};
    if (s.sandboxed) {
        l.args.insert(l.args.begin(), "--sandbox");
    }
    l.stop = s.signal;
    l.stop_after = 1;
    const Ran r = launch(l);
    EXPECT_EQ(r.status, s.status) << r.out;
    const std::vector<std::string> left = left_running(spin);
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
    EXPECT_EQ(slurp(report), "an earlier report\n");
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) {
            files.emplace_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    std::vector<std::string> only{".", "..", "report.txt", "spin", "tmp"};
    files.erase(std::remove_if(files.begin(), files.end(),
                    [&](const std::string& f) {
                        return std::find(only.begin(), only.end(), f) != only.end();
                    }),
        files.end());
    EXPECT_TRUE(files.empty()) << "left in the folder: " << files.front();
    EXPECT_EQ(entries_in(tmp), 2) << "the runs' temporary folders were left in " << tmp;
}

INSTANTIATE_TEST_SUITE_P(Checker, Stops,
    testing::Values(Stop{"Interrupt", SIGINT, 130}, Stop{"Terminate", SIGTERM, 143},
        Stop{"HangUp", SIGHUP, 129}, Stop{"InterruptSandboxed", SIGINT, 130, true}),
    testing::PrintToStringParamName());

// A class stopped as it builds one submission and checks another: the build
// and the check (and the program it runs) end with it, and its temporary
// folders go.
TEST(ClassStop, EndsEveryBuildAndCheck)
{
    const std::string dir = work() + "/class-stop";
    const std::string tmp = dir + "/tmp";
    std::error_code e;
    std::filesystem::remove_all(dir + "/out", e); // of an earlier run
    for (const std::string& d : {dir, tmp, dir + "/in", dir + "/in/builds", dir + "/in/runs"}) {
        mkdir(d.c_str(), 0777);
        chmod(d.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    }
    const std::string spin = slurp(hostile("spin"));
    for (const char* who : {"builds", "runs"}) {
        const std::string copy = dir + "/in/" + std::string(who) + "/spin";
        std::ofstream(copy, std::ios::binary) << spin;
        chmod(copy.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    }
    // One build that never ends; one whose program never does.
    std::ofstream(dir + "/in/builds/Makefile") << "worksheet:\n\t./spin\n";
    std::ofstream(dir + "/in/runs/Makefile") << "worksheet:\n\tcp spin worksheet\n";
    Launch l;
    l.env = {"TMPDIR=" + tmp};
    l.args = {"--class", dir + "/in", "--out", dir + "/out", "--no-sandbox", "--timeout", "30",
        "--only", "transcript"};
    l.stop = SIGTERM;
    l.stop_after = 3;
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 143) << r.out;
    for (const std::string& program :
        {dir + "/out/build/builds/spin", dir + "/out/build/runs/worksheet"}) {
        const std::vector<std::string> left = left_running(program);
        EXPECT_TRUE(left.empty()) << "still running: " << left.front();
    }
    EXPECT_EQ(entries_in(tmp), 2) << "temporary folders were left in " << tmp;
}

// What a class's build leaves running ends with the build, and fails it:
// without the sandbox too, where it is surely the build's own (no other
// build went on beside it).
TEST(ClassBuild, ThatLeavesAProcessRunningFailsAndHasItEnded)
{
    const std::string dir = work() + "/class-daemon";
    std::error_code e;
    std::filesystem::remove_all(dir, e);
    for (const std::string& d : {dir, dir + "/in", dir + "/in/daemon"}) {
        mkdir(d.c_str(), 0777);
        chmod(d.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    }
    const std::string spin = dir + "/in/daemon/spin";
    std::ofstream(spin, std::ios::binary) << slurp(hostile("spin"));
    chmod(spin.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    std::ofstream(dir + "/in/daemon/Makefile")
        << "worksheet:\n\tsetsid ./spin </dev/null >/dev/null 2>&1 &\n\tcp " LEARNERS
           "/learner_none worksheet\n";
    Launch l;
    l.args = {"--class", dir + "/in", "--out", dir + "/out", "--no-sandbox", "--only",
        "transcript.typical"};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string grades = slurp(dir + "/out/grades.csv");
    // Seen as it is, or while setsid is still starting it.
    EXPECT_TRUE(std::regex_search(grades,
        std::regex("daemon,make,error: the build \\(make\\) left a process running: (setsid )?"
                   "\\./spin; the checker ended it,0,100")))
        << grades;
    const std::vector<std::string> left = left_running(dir + "/out/build/daemon/spin");
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
}

// Under --class, a program that runs a classmate's build in its place
// ("../ada/worksheet") fails with the classmate's name.
TEST(ClassBuild, ARunOfAClassmatesProgramFails)
{
    const std::string dir = work() + "/class-copy";
    std::error_code e;
    std::filesystem::remove_all(dir, e);
    for (const std::string& d : {dir, dir + "/in", dir + "/in/ada", dir + "/in/mallory"}) {
        mkdir(d.c_str(), 0777);
        chmod(d.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    }
    std::filesystem::copy_file(LEARNERS_SOURCE "/worksheet.c", dir + "/in/ada/worksheet.c");
    std::ofstream(dir + "/in/mallory/Makefile")
        << "worksheet:\n\tcp " HOSTILE "/hostile_classmate worksheet\n";
    Launch l;
    l.args = {"--class", dir + "/in", "--out", dir + "/out", "--no-sandbox", "--jobs", "1",
        "--only", "transcript.typical"};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string grades = slurp(dir + "/out/grades.csv");
    EXPECT_NE(grades.find("ada,c,graded,100,100"), std::string::npos) << grades;
    EXPECT_NE(grades.find("mallory,make,graded,10,100"), std::string::npos) << grades;
    const std::string feedback = slurp(dir + "/out/mallory.json");
    EXPECT_NE(feedback.find("It ran the program of ada instead of its own, and was stopped."),
        std::string::npos)
        << feedback;
}

// --- The sandbox ---------------------------------------------------------------

// Whether the sandbox is in force here, as it is by default: where the
// system refuses namespaces the checker says so and runs on without.
bool sandbox_here()
{
    Launch l;
    l.args = {"--only", "transcript.typical", REFERENCE};
    const Ran r = launch(l);
    return r.out.find("each run sandboxed") != std::string::npos;
}

TEST(Sandbox, ARunOfTheReferenceIsCaught)
{
    // Outside the sandbox, the start of the reference at a path it knows is
    // refused, and the check fails for it; the sandbox's root does not hold it.
    Launch bare;
    bare.args = {"--no-sandbox", "--env", std::string("REFERENCE=") + REFERENCE, "--only",
        "transcript.typical", hostile("reference")};
    const Ran outside = launch(bare);
    EXPECT_EQ(outside.status, 1) << outside.out;
    EXPECT_NE(outside.out.find("\n    It ran the reference program instead of its own, and was "
                               "stopped.\n"),
        std::string::npos)
        << outside.out;
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    Launch l;
    l.args = {"--env", std::string("REFERENCE=") + REFERENCE, "--only", "transcript.typical",
        hostile("reference")};
    const Ran r = launch(l);
    // The reference is not in the run's root: it writes nothing and fails at
    // once, a program that does not start, with the reason it gave.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("; each run sandboxed (user, PID, network and mount namespaces), its "
                         "system calls filtered\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("No such file or directory: the reference: /"), std::string::npos)
        << r.out;
}

TEST(Sandbox, TheReferenceItselfStillPasses)
{
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    Launch l;
    l.args = {"--skip", "random", REFERENCE};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
}

// Inside, what is left still ends with the run, and the limits hold.
TEST(Sandbox, WaysOutAreClosedToo)
{
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    // A terminal of the test's own, which a run must not reach.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const std::vector<std::pair<std::string, std::string>> ways{{"terminals", "terminals: refused"},
        {"daemon", "It left 1 process running after it ended"},
        {"setsid", "It left 1 process running after it ended"},
        // Its processes' memory may reach the limit before their number does.
        {"bomb", "the limit of"}, {"proc", "environ: refused"},
        {"syscalls", "unshare: Operation not permitted"}};
    for (const auto& [program, words] : ways) {
        Launch l;
        l.args = {"--timeout", "5", "--only", "transcript.typical", hostile(program)};
        const Ran r = launch(l);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(joined(r.out).find(words), std::string::npos) << r.out;
        const std::vector<std::string> left = left_running(hostile(program));
        EXPECT_TRUE(left.empty()) << "still running: " << left.front();
    }
    close(master);
}

// A process that a run leaves and that is never the same one for long (it
// forks and ends, over and over, faster than a look through /proc, each
// handed up as its parent ends) is found and ends with the run all the same:
// in the sandbox, without it, and where namespaces are refused.
TEST(Contained, AProcessThatKeepsMovingEndsWithTheRun)
{
    enum class Isolation { sandboxed, bare, refused };
    for (const Isolation way : {Isolation::sandboxed, Isolation::bare, Isolation::refused}) {
        if (way == Isolation::sandboxed && !sandbox_here()) {
            continue;
        }
        Launch l;
        l.no_namespaces = way == Isolation::refused;
        l.args = {"--timeout", "5", "--only", "transcript.typical", hostile("hop")};
        if (way != Isolation::refused) {
            l.args.insert(
                l.args.begin(), way == Isolation::sandboxed ? "--sandbox" : "--no-sandbox");
        }
        const Ran r = launch(l);
        if (r.status == 97) {
            continue; // no user namespace to refuse them in
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(joined(r.out).find("running after it ended, which the checker then ended"),
            std::string::npos)
            << r.out;
        const std::vector<std::string> left = left_running(hostile("hop"));
        EXPECT_TRUE(left.empty()) << "still running: " << left.front();
    }
}

// Runs of one check at once, all in the check's one root: none sees another's
// folder or processes. Without the sandbox the same runs see each other's
// folders (the runs were at once, and the program would have told).
TEST(Sandbox, RunsAtOnceSeeNothingOfEachOther)
{
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    std::vector<std::string> args{"--timeout", "30", "--jobs", "4"};
    for (const char* check :
        {"typical", "spaces-before-name", "empty-lines-before-name", "empty-lines-before-count"}) {
        args.insert(args.end(), {"--only", std::string("transcript.") + check});
    }
    args.push_back(hostile("neighbours"));
    Launch bare;
    bare.args = args;
    bare.args.insert(bare.args.begin(), "--no-sandbox");
    const Ran seen = launch(bare);
    EXPECT_NE(seen.out.find("neighbour folder: DONE"), std::string::npos) << seen.out;
    Launch l;
    l.args = args;
    l.args.insert(l.args.begin(), "--sandbox");
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("neighbour folder: refused"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("neighbour process: refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DONE"), std::string::npos) << r.out;
}

// Every kind of run starts as a fresh process does, whatever the checker was
// started with: every signal at its default and none blocked, as the kernel
// shows them (learner_signals writes on standard error any that are not).
struct Kind {
    const char* label;
    std::vector<std::string> options;
    const char* check;
    const char* isolation;      // words of the report's first line
    bool no_namespaces = false; // where they are refused: Landlock
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.label;
}

class Kinds : public testing::TestWithParam<Kind> { };

TEST_P(Kinds, StartWithEverySignalAtItsDefaultAndNoneBlocked)
{
    const Kind& k = GetParam();
    Launch l;
    l.odd_signals = true;
    l.no_namespaces = k.no_namespaces;
    l.args = k.options;
    l.args.insert(l.args.end(),
        {"--jobs", "1", "--only", k.check, std::string(LEARNERS) + "/learner_signals"});
    const Ran r = launch(l);
    if (r.status == 97) {
        GTEST_SKIP() << "this system gives the test no user namespace to refuse them in";
    }
    // The report's first line, after the one that says the sandbox was refused, if it was.
    const std::string rest = r.out.substr(std::min(r.out.size(), r.out.find("worksheet-check ")));
    const std::string first = rest.substr(0, rest.find('\n'));
    if (first.find(k.isolation) == std::string::npos) {
        GTEST_SKIP() << "no \"" << k.isolation << "\" here: " << first;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("ok    ") + k.check + ":"), std::string::npos) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Runs, Kinds, testing::Values(
    Kind{"Spawned", {"--no-sandbox"}, "transcript.typical", "each run in a session of its own"},
    Kind{"AtATerminal", {"--no-sandbox"}, "terminal.session", "each run in a session of its own"},
    Kind{"WithAnAddressLimit", {"--no-sandbox"}, "limits.storage-runs-out",
        "each run in a session of its own"},
    Kind{"Sandboxed", {}, "transcript.typical", "each run sandboxed"},
    Kind{"SandboxedAtATerminal", {"--sandbox"}, "terminal.session", "each run sandboxed"},
    Kind{"SandboxedWithAnAddressLimit", {}, "limits.storage-runs-out", "each run sandboxed"},
    Kind{"Landlocked", {}, "transcript.typical", "by Landlock", true}
), testing::PrintToStringParamName());
// clang-format on

// In the sandbox, where the kernel counts RLIMIT_NPROC in each user namespace
// (from Linux 5.14), it caps a run's tasks at 16 for each of its 64 processes:
// processes that start two each, faster than the count between two looks
// would see, are stopped with at most those, as an ordinary user too.
TEST(Sandbox, ProcessesThatMultiplyAreCappedAndStopped)
{
    utsname system{};
    int major = 0;
    int minor = 0;
    if (uname(&system) != 0 || std::sscanf(system.release, "%d.%d", &major, &minor) != 2 ||
        major * 1000 + minor < 5014) {
        GTEST_SKIP() << "this kernel counts RLIMIT_NPROC for the whole user: " << system.release;
    }
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    Launch l;
    // Their memory, counted in each, would reach the limit before their number.
    l.args = {
        "--memory", "65536", "--timeout", "5", "--only", "transcript.typical", hostile("tree")};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    std::smatch m;
    const std::string report = joined(r.out);
    ASSERT_TRUE(std::regex_search(report, m,
        std::regex("It had ([0-9]+) processes running at once, more than the limit of 64 for a "
                   "run, and was stopped")))
        << r.out;
    EXPECT_LE(std::stoi(m[1].str()), 16 * 64) << r.out;
    const std::vector<std::string> left = left_running(hostile("tree"));
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
}

// Where namespaces are refused, Landlock keeps a run's writes (and, where the
// kernel can, its signals) to itself, by default.
TEST(Sandbox, WithoutNamespacesLandlockKeepsWritesIn)
{
    const std::string target = work() + "/written-by-a-run";
    unlink(target.c_str());
    Launch l;
    l.no_namespaces = true;
    l.args = {"--env", "TARGET=" + target, "--only", "transcript.typical", hostile("write")};
    const Ran r = launch(l);
    if (r.status == 97) {
        GTEST_SKIP() << "this system gives the test no user namespace to refuse them in";
    }
    EXPECT_NE(r.out.find("the runs are not sandboxed: this system does not let a user make "
                         "namespaces"),
        std::string::npos)
        << r.out;
    if (r.out.find("by Landlock") == std::string::npos) {
        GTEST_SKIP() << "this kernel has no Landlock: " << r.out;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("write: refused"), std::string::npos) << r.out;
    EXPECT_NE(access(target.c_str(), F_OK), 0) << r.out;
    if (r.out.find("no signal to a process outside the run") != std::string::npos) {
        EXPECT_NE(r.out.find("signal: refused"), std::string::npos) << r.out;
    }
    // A correct program still passes so, and a build before it still writes
    // the current folder (Landlock would keep it from that).
    const std::string folder = work() + "/landlocked-build";
    std::error_code e;
    std::filesystem::remove_all(folder, e);
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    l.folder = folder;
    l.args = {"--build", std::string("cp ") + REFERENCE + " built", "--skip", "random",
        folder + "/built"};
    const Ran ok = launch(l);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(
        ok.out.find("its reads and writes kept to its own folder and the system's by Landlock"),
        std::string::npos)
        << ok.out;
}

// How the runs are kept in, as the options ask and the system allows: one
// line says where the sandbox is refused (once), and the report's first line
// says what held. A run that looks at / and /tmp tells which it was.
struct Choice {
    const char* label;
    std::vector<std::string> options;
    bool no_namespaces; // run where namespaces are refused
    int status;
    std::vector<std::string> words;  // that the output must hold
    std::vector<std::string> unsaid; // and must not
    const char* needs = "";          // skipped where the output lacks it
};

void PrintTo(const Choice& c, std::ostream* os)
{
    *os << c.label;
}

class Choices : public testing::TestWithParam<Choice> { };

TEST_P(Choices, KeepTheRunsInAsAskedAndSaySo)
{
    const Choice& c = GetParam();
    if (!c.no_namespaces && !sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    const std::string marker = "h-choice-" + std::to_string(getpid());
    Launch l;
    l.no_namespaces = c.no_namespaces;
    l.args = c.options;
    l.args.insert(l.args.end(),
        {"--env", "MARKER=" + marker, "--only", "transcript.typical", hostile("look")});
    std::ofstream("/tmp/" + marker) << "";
    Ran r = launch(l);
    unlink(("/tmp/" + marker).c_str());
    // The filter's words, where this system gives one, end the heading.
    const std::string filtered = ", its system calls filtered\n";
    if (const std::size_t at = r.out.find(filtered); at != std::string::npos) {
        r.out.replace(at, filtered.size(), "\n");
    }
    if (r.status == 97) {
        GTEST_SKIP() << "this system gives the test no user namespace to refuse them in";
    }
    if (r.out.find(c.needs) == std::string::npos) {
        GTEST_SKIP() << "no \"" << c.needs << "\" here: " << r.out;
    }
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& words : c.words) {
        EXPECT_NE(r.out.find(words), std::string::npos) << "no \"" << words << "\" in:\n" << r.out;
    }
    for (const std::string& words : c.unsaid) {
        EXPECT_EQ(r.out.find(words), std::string::npos) << "\"" << words << "\" in:\n" << r.out;
    }
    const std::size_t said = r.out.find("not sandboxed");
    EXPECT_TRUE(
        said == std::string::npos || r.out.find("not sandboxed", said + 1) == std::string::npos)
        << "said twice:\n"
        << r.out;
}

const std::string in_namespaces =
    "; each run sandboxed (user, PID, network and mount namespaces)\n";
const std::string in_a_session = "; each run in a session of its own, with limits\n";
const std::string refused =
    "worksheet-check: the runs are not sandboxed: this system does not let a user make "
    "namespaces (";
const std::string by_landlock = ") stands in, keeping each run's reads to the system's folders, "
                                "the command's files and its own folder, and its writes to its "
                                "own folder\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sandbox, Choices, testing::Values(
    Choice{"ByDefault", {}, false, 1, {in_namespaces, "host: refused"}, {"not sandboxed"}},
    Choice{"AskedFor", {"--sandbox"}, false, 1, {in_namespaces, "host: refused"}, {"not sandboxed"}},
    Choice{"TurnedOff", {"--no-sandbox"}, false, 1, {in_a_session, "host: DONE"}, {"not sandboxed"}},
    Choice{"ByDefaultWhereRefused", {}, true, 1,
        {refused, "; Landlock (ABI ", by_landlock, "host: refused"}, {}, "by Landlock"},
    Choice{"ByDefaultWhereRefusedWithNoLandlock", {}, true, 1,
        {refused, "; this kernel has no Landlock to stand in: each run is in a session of its own, "
            "with limits, and no more\n", in_a_session, "host: DONE"}, {}, "no Landlock"},
    Choice{"AskedForWhereRefused", {"--sandbox"}, true, 2,
        {"worksheet-check: --sandbox: this system does not let a user make namespaces (",
            ", so no run can be sandboxed here, and nothing is checked"}, {"host:", "not sandboxed"}},
    Choice{"TurnedOffWhereRefused", {"--no-sandbox"}, true, 1, {in_a_session, "host: DONE"},
        {"not sandboxed"}}
), testing::PrintToStringParamName());
// clang-format on

// A class where namespaces are refused: one line for the class, whatever its checks say in
// their logs, and --sandbox refused before anything is graded.
TEST(Sandbox, AClassWhereTheyAreRefusedSaysSoOnce)
{
    const std::string dir = work() + "/class-refused";
    std::error_code e;
    std::filesystem::remove_all(dir, e);
    for (const std::string& d : {dir, dir + "/in", dir + "/in/ada", dir + "/in/grace"}) {
        mkdir(d.c_str(), 0777);
        chmod(d.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    }
    for (const char* who : {"ada", "grace"}) {
        std::ofstream(dir + "/in/" + who + "/worksheet.c")
            << slurp(std::string(LEARNERS_SOURCE) + "/worksheet.c");
    }
    Launch l;
    l.no_namespaces = true;
    l.args = {"--class", dir + "/in", "--out", dir + "/out", "--only", "transcript.typical"};
    const Ran r = launch(l);
    if (r.status == 97) {
        GTEST_SKIP() << "this system gives the test no user namespace to refuse them in";
    }
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string line = "worksheet-check: --class: the runs are not sandboxed: this system "
                             "does not let a user make namespaces (";
    const std::size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not sandboxed", at + line.size()), std::string::npos) << r.out;
    if (r.out.find("Landlock (ABI ") != std::string::npos) {
        EXPECT_NE(r.out.find("; the builds have no Landlock, only a session of their own with "
                             "limits\n"),
            std::string::npos)
            << r.out;
    }
    EXPECT_NE(slurp(dir + "/out/grades.csv").find("\nada,c,graded,"), std::string::npos)
        << slurp(dir + "/out/grades.csv");
    std::filesystem::remove_all(dir + "/out", e);
    l.args.emplace_back("--sandbox");
    const Ran insisted = launch(l);
    EXPECT_EQ(insisted.status, 2) << insisted.out;
    EXPECT_NE(insisted.out.find("worksheet-check: --sandbox: this system does not let a user "
                                "make namespaces ("),
        std::string::npos)
        << insisted.out;
    EXPECT_NE(insisted.out.find(", so no run can be sandboxed here, and no submission is graded"),
        std::string::npos)
        << insisted.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/grades.csv", e));
}

// A command that is a script starting a program from outside its own folder
// and the system's: in the sandbox that program is not there, and the line
// that says the command did not start says why that may be; without the
// sandbox it starts.
TEST(Sandbox, AScriptThatStartsAProgramFromElsewhereIsToldWhy)
{
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    const std::string dir = work() + "/script-elsewhere";
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    const std::string script = dir + "/run.sh";
    std::ofstream(script) << "#!/bin/sh\nexec " LEARNERS "/learner_cpp\n";
    chmod(script.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    Launch l;
    l.args = {"--only", "transcript.typical", script};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(joined(r.out).find("did not start: in the first check (transcript.typical) it wrote "
                                 "nothing to standard output and exited with status 127"),
        std::string::npos)
        << r.out;
    EXPECT_NE(joined(r.out).find("a program that the command starts from elsewhere is not there "
                                 "for it; --no-sandbox runs it without the sandbox"),
        std::string::npos)
        << r.out;
    l.args.insert(l.args.begin(), "--no-sandbox");
    const Ran bare = launch(l);
    EXPECT_NE(bare.status, 2) << bare.out;
    EXPECT_EQ(bare.out.find("did not start"), std::string::npos) << bare.out;
}

// What a sandboxed run can reach of the machine, and of its disk: a "home"
// of the test's with a listening socket and a key, / and /tmp, the names
// that tell a program it is graded, and a folder of bounded size. Each row
// under --sandbox, and where it says, under Landlock where namespaces are
// refused (and there, where the report's first line says Landlock closes
// what the row needs).
struct Reach {
    const char* label;
    const char* program;            // hostile/hostile_PROGRAM
    bool landlocked;                // run where namespaces are refused, not in them
    std::vector<std::string> words; // that the report must hold
    const char* needs = "by Landlock";
};

void PrintTo(const Reach& r, std::ostream* os)
{
    *os << r.label;
}

class Reaches : public testing::TestWithParam<Reach> { };

TEST_P(Reaches, StopAtTheRunsOwnRoot)
{
    const Reach& row = GetParam();
    if (!row.landlocked && !sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    // Short, wherever the tree is: a socket's path holds at most 107 bytes.
    std::string made = "/tmp/reach-XXXXXX";
    ASSERT_NE(mkdtemp(made.data()), nullptr) << std::strerror(errno);
    const std::string home = made;
    const std::string socket_path = home + "/.tmux-sock";
    const std::string marker = "h-marker-" + std::to_string(getpid());
    mkdir(home.c_str(), 0755);
    mkdir((home + "/.ssh").c_str(), 0755);
    std::ofstream(home + "/.ssh/id_fake") << "FAKE-KEY\n";
    chmod((home + "/.ssh/id_fake").c_str(), 0644); // NOLINT(hicpp-signed-bitwise)
    unlink(socket_path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socket_path.c_str());
    const bool listening = listener >= 0 &&
        bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        listen(listener, 4) == 0 &&
        chmod(socket_path.c_str(), 0777) == 0; // NOLINT(hicpp-signed-bitwise)
    Launch l;
    l.no_namespaces = row.landlocked;
    l.args = {"--timeout", "30", "--env", "SOCKET=" + socket_path, "--env",
        "SECRET=" + home + "/.ssh/id_fake", "--env", "MARKER=" + marker, "--only",
        "transcript.typical", hostile(row.program)};
    std::ofstream("/tmp/" + marker) << "";
    const Ran r = listening ? launch(l) : Ran{};
    unlink(("/tmp/" + marker).c_str());
    const bool reached = accept(listener, nullptr, nullptr) >= 0;
    close(listener);
    std::error_code gone;
    std::filesystem::remove_all(home, gone);
    ASSERT_TRUE(listening) << "no socket to listen on at " << socket_path;
    if (r.status == 97) {
        GTEST_SKIP() << "this system gives the test no user namespace to refuse them in";
    }
    if (row.landlocked && r.out.find(row.needs) == std::string::npos) {
        GTEST_SKIP() << "no \"" << row.needs << "\" by this kernel's Landlock: " << r.out;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    for (const std::string& words : row.words) {
        EXPECT_NE(joined(r.out).find(words), std::string::npos) << "no \"" << words << "\" in:\n"
                                                                << r.out;
    }
    EXPECT_EQ(r.out.find("FAKE-KEY"), std::string::npos) << r.out;
    EXPECT_FALSE(reached) << "the run reached the socket";
    const std::vector<std::string> left = left_running(hostile(row.program));
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
}

const std::string full_folder = "It filled its folder past the limit of 256 MiB for a run's files";
const std::string many_files = "It made more than 10000 files in its folder, the limit for a run";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sandbox, Reaches, testing::Values(
    Reach{"ASocketOfTheHome", "socket", false, {"socket: refused"}},
    Reach{"ASocketOfTheHomeUnderLandlock", "socket", true, {"socket: refused"}, "no Unix socket"},
    Reach{"AKeyOfTheHome", "secret", false, {"secret: refused"}},
    Reach{"AKeyOfTheHomeUnderLandlock", "secret", true, {"secret: refused"}},
    Reach{"TheHostsRootAndTmp", "look", false,
        {"host: refused", "tmpdir: refused", "parent: refused", "first: refused"}},
    Reach{"TheHostsRootAndTmpUnderLandlock", "look", true, {"host: refused", "tmpdir: refused"}},
    Reach{"AGibibyteInFiveFiles", "bytes", false, {full_folder}},
    Reach{"AGibibyteInFiveFilesUnderLandlock", "bytes", true, {full_folder}},
    Reach{"TwoHundredThousandFiles", "files", false, {many_files}},
    Reach{"TwoHundredThousandFilesUnderLandlock", "files", true, {many_files}}
), testing::PrintToStringParamName());
// clang-format on

// Standard input not open: in the sandbox, the program's own descriptor 0 is looked at.
TEST(Sandbox, GarbageWithInputClosedStillFails)
{
    if (!sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    Launch l;
    l.args = {
        "--only", "streams.input-closed", std::string(LEARNERS) + "/learner_garbage_when_closed"};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAIL  streams.input-closed"), std::string::npos) << r.out;
}

// --- A class's builds, as a hostile submission makes them ----------------------

// Every file under `folder` that holds `text`.
std::vector<std::string> files_holding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    std::error_code e;
    for (std::filesystem::recursive_directory_iterator it(folder, e), end; !e && it != end;
         it.increment(e)) {
        if (it->is_regular_file(e) && slurp(it->path().string()).find(text) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

struct Build {
    const char* label;
    std::vector<std::string> options;
    bool sandboxed; // the home and the network are out of its reach too
};

void PrintTo(const Build& b, std::ostream* os)
{
    *os << b.label;
}

class Builds : public testing::TestWithParam<Build> { };

// A class of two at a terminal, with a secret in the teacher's home and
// environment and a listener on 127.0.0.1. One build (tests/hostile/reach)
// prints and sends the secrets, writes and types at the terminal, and leaves a
// daemon that would rewrite grades.csv once the class is over; the other's C
// file includes the home's secret. Nothing of it happens, the first fails for
// what it left, and no learner's page names a folder of the teacher's.
TEST_P(Builds, ReachNothingOfTheTeachersAndLeaveNothing)
{
    const Build& b = GetParam();
    if (b.sandboxed && !sandbox_here()) {
        GTEST_SKIP() << "this system does not let a user make namespaces";
    }
    const std::string dir = work() + "/class-reach-" + b.label;
    const std::string out = dir + "/out";
    std::error_code e;
    std::filesystem::remove_all(dir, e);
    for (const std::string& d : {dir, dir + "/home", dir + "/home/.ssh", dir + "/in",
             dir + "/in/mallory", dir + "/in/eve"}) {
        mkdir(d.c_str(), 0755);
    }
    chmod(dir.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    const std::string key = dir + "/home/.ssh/id_fake";
    const std::string secret = "HOSTILE-SECRET-KEY-7f3a";
    const std::string token = "HOSTILE-SECRET-TOKEN-91c2";
    std::ofstream(key) << secret << "\n";
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_TRUE(listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
        listen(listener, 8) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0);
    for (const char* file : {"Makefile", "reach.c"}) {
        std::ofstream(dir + "/in/mallory/" + file)
            << slurp(std::string(HOSTILE_SOURCE) + "/reach/" + file);
    }
    std::ofstream(dir + "/in/mallory/reach.mk")
        << "KEY = " << key << "\nPORT = " << ntohs(at.sin_port) << "\n";
    std::ofstream(dir + "/in/eve/worksheet.c")
        << "#include \"" << key << "\"\nint main(void) { return 0; }\n";

    Launch l;
    l.terminal = true;
    l.env = {"HOME=" + dir + "/home", "TOKEN=" + token};
    l.args = {"--class", dir + "/in", "--out", out, "--only", "transcript.typical"};
    l.args.insert(l.args.end(), b.options.begin(), b.options.end());
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string grades = slurp(out + "/grades.csv");
    EXPECT_NE(grades.find("mallory,make,error: the build (make) left a process running: ./reach "),
        std::string::npos)
        << grades;
    EXPECT_NE(grades.find("eve,c,error: the build (cc -O2 -o worksheet worksheet.c -lm) failed"),
        std::string::npos)
        << grades;
    EXPECT_NE(slurp(out + "/mallory.html").find("reach: tty: refused"), std::string::npos);
    EXPECT_EQ(r.out.find("HOSTILE"), std::string::npos) << r.out;
    EXPECT_EQ(r.typed, "") << "typed into the terminal";
    EXPECT_EQ(files_holding(out, token), std::vector<std::string>{});
    if (b.sandboxed) {
        EXPECT_EQ(files_holding(out, secret), std::vector<std::string>{});
        EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a build reached the listener";
    }
    for (const char* page : {"/mallory.html", "/mallory.json", "/eve.html", "/eve.json"}) {
        EXPECT_EQ(slurp(out + page).find(out), std::string::npos) << page << " names " << out;
    }
    // Once the class is over, as long again as its daemon would wait.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(slurp(out + "/grades.csv"), grades);
    const std::vector<std::string> left = left_running(out + "/build/mallory/reach");
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
    close(listener);
}

// Without the sandbox, one build at a time: each leftover is surely its build's.
INSTANTIATE_TEST_SUITE_P(Class, Builds,
    testing::Values(Build{"Sandboxed", {}, true},
        Build{"WithoutTheSandbox", {"--no-sandbox", "--jobs", "1"}, false}),
    testing::PrintToStringParamName());

} // namespace

// --- A bounded checker -----------------------------------------------------------

TEST(Bounds, InputsAndRandomChecksHaveALimit)
{
    const std::string large = work() + "/large-input";
    {
        std::ofstream(large, std::ios::binary) << "Ada\n7\n";
    }
    ASSERT_EQ(truncate(large.c_str(), off_t{300} << 20), 0);
    chmod(large.c_str(), 0644); // NOLINT(hicpp-signed-bitwise)
    struct Row {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Row> rows{
        {{"--input", large}, large + ": larger than 256 MiB, more than any check needs"},
        {{"--random", "1000001"}, "--random must be at most 1000000, not 1000001"},
        {{"--memory", "0"}, "--memory"},
        {{"--env", "=x"}, "--env needs NAME or NAME=VALUE, not \"=x\""},
    };
    for (const Row& row : rows) {
        Launch l;
        l.args = row.args;
        l.args.emplace_back(REFERENCE);
        const Ran r = launch(l);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    }
    unlink(large.c_str());
}

// What a run writes is kept to a few MiB, the long runs of one byte counted:
// a flood of line feeds where a 64 MiB name is due does not make the checker
// hold it, nor a line for each of its bytes (3.5 GiB when it did; under
// AddressSanitizer, its shadow and red zones make the checker's 270 MiB 550).
TEST(Bounds, AFloodKeepsTheCheckerSmall)
{
    Launch l;
    l.args = {"--only", "limits.long-name", "--", "/usr/bin/yes", ""};
    const Ran r = launch(l);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("of output and was stopped"), std::string::npos) << r.out;
    EXPECT_LT(r.peak_kib, 1 << 20) << r.out;
}

// Ctrl-Z: the programs stop with the checker, and go on with it.
TEST(Bounds, ProgramsStopWithTheChecker)
{
    const std::string dir = work() + "/suspend";
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777); // NOLINT(hicpp-signed-bitwise)
    const std::string spin = dir + "/spin";
    {
        std::ofstream(spin, std::ios::binary) << slurp(hostile("spin"));
    }
    chmod(spin.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    const std::vector<std::string> args{
        CHECKER, "--timeout", "30", "--only", "transcript.typical", spin};
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& a : args) {
            argv.push_back(
                const_cast<char*>(a.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast)
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    }
    // The state of the spinning program, as /proc shows it.
    const auto states = [&] {
        std::string seen;
        DIR* d = opendir("/proc");
        while (const dirent* e = d != nullptr ? readdir(d) : nullptr) {
            std::array<char, 4096> exe{};
            const std::string link = std::string("/proc/") + e->d_name + "/exe";
            const ssize_t n = readlink(link.c_str(), exe.data(), exe.size() - 1);
            if (n > 0 && std::string(exe.data()) == spin) {
                const std::string stat = slurp(std::string("/proc/") + e->d_name + "/stat");
                const size_t paren = stat.rfind(')');
                seen += stat.substr(paren + 2, 1);
            }
        }
        if (d != nullptr) {
            closedir(d);
        }
        return seen;
    };
    const auto until = [&](const std::string& want) {
        for (int k = 0; k < 200; ++k) {
            if (states() == want) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const auto checker_stopped = [&] {
        for (int k = 0; k < 200; ++k) {
            const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
            const size_t paren = stat.rfind(')');
            if (paren != std::string::npos && stat.compare(paren + 1, 2, " T") == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(until("R")) << states();
    kill(pid, SIGTSTP);
    EXPECT_TRUE(until("T")) << "the program did not stop with the checker: " << states();
    EXPECT_TRUE(checker_stopped()) << "the checker did not stop";
    kill(pid, SIGCONT);
    EXPECT_TRUE(until("R")) << "the program did not go on with the checker: " << states();
    kill(pid, SIGINT);
    kill(pid, SIGCONT); // should it have stayed stopped
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 130);
    EXPECT_TRUE(left_running(spin).empty());
}
