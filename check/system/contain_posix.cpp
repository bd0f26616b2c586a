// Containment on POSIX systems: the checker not dumpable and a child
// subreaper, a thread that stops everything cleanly on a signal, and for each
// run a folder, its processes found in /proc, their limits and their end.
#include "system/contain.h"

#include "system/trial.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

Containment& containment()
{
    static Containment c;
    return c;
}

const std::vector<const char*> passed_variables{"PATH", "HOME", "LOCPATH", "JAVA_HOME", "CLASSPATH",
    "PYTHONPATH", "VIRTUAL_ENV", "PYENV_ROOT", "PYENV_VERSION", "NODE_PATH", "GOPATH", "GOROOT",
    "WINEARCH", "WINEDEBUG", "WINESERVER", "WINELOADER"};

namespace {

using Clock = std::chrono::steady_clock;

// RLIMIT_NPROC, in a run's sandbox: the tasks that a run may have for each
// process that it may have.
constexpr rlim_t tasks_per_process = 16;

// The runs under way: what a stop must end.
std::mutex registry;
std::set<Contained*> runs;

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Proc {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
    char state = '?';
    unsigned long long start = 0;
    long long rss = 0;  // pages
    unsigned flags = 0; // the kernel's PF_ bits
};

// Whether a process is already on its way out: a signal that ends it is
// pending, neither blocked, ignored nor caught. At a terminal, the end of the
// session's leader hangs the terminal up, and the kernel sends SIGHUP to the
// foreground group before the leader's end is told: a child that dies of it
// was ended by the terminal, as it would be at any terminal, not left running.
bool ending(pid_t pid)
{
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path.data(), "re");
    if (f == nullptr) {
        return true; // gone already
    }
    unsigned long long pending = 0;
    unsigned long long stopped = 0; // blocked, ignored or caught
    std::array<char, 256> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr) {
        unsigned long long bits = 0;
        if (std::sscanf(line.data(), "SigPnd: %llx", &bits) == 1 ||
            std::sscanf(line.data(), "ShdPnd: %llx", &bits) == 1) {
            pending |= bits;
        } else if (std::sscanf(line.data(), "SigBlk: %llx", &bits) == 1 ||
            std::sscanf(line.data(), "SigIgn: %llx", &bits) == 1 ||
            std::sscanf(line.data(), "SigCgt: %llx", &bits) == 1) {
            stopped |= bits;
        }
    }
    std::fclose(f);
    const auto bit = [](int sig) { return 1ULL << static_cast<unsigned>(sig - 1); };
    // Not SIGKILL: that is the checker's own, as it ends what is left.
    const unsigned long long fatal = bit(SIGHUP) | bit(SIGTERM) | bit(SIGINT);
    return (pending & fatal & ~stopped) != 0;
}

bool read_stat(pid_t pid, Proc& p)
{
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 1024> buf{};
    const ssize_t n = read(fd, buf.data(), buf.size() - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    buf[static_cast<size_t>(n)] = '\0';
    const char* paren = std::strrchr(buf.data(), ')');
    if (paren == nullptr) {
        return false;
    }
    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime cutime cstime priority nice threads
    // itrealvalue starttime vsize rss.
    int ppid = 0;
    int pgrp = 0;
    int session = 0;
    unsigned long long start = 0;
    long long rss = 0;
    unsigned flags = 0;
    const int got = std::sscanf(paren + 1,
        " %c %d %d %d %*d %*d %u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu %*u %lld",
        &p.state, &ppid, &pgrp, &session, &flags, &start, &rss);
    if (got != 7) {
        return false;
    }
    p.pid = pid;
    p.ppid = ppid;
    p.pgrp = pgrp;
    p.session = session;
    p.start = start;
    p.rss = rss;
    p.flags = flags;
    return true;
}

// Whether a process seen a moment ago is running still: not gone, not a
// zombie, and not on its way out (PF_EXITING), as one is once it has ended.
bool still_running(const Proc& seen)
{
    constexpr unsigned exiting = 0x4;
    Proc now;
    return read_stat(seen.pid, now) && now.start == seen.start && now.state != 'Z' &&
        now.state != 'X' && (now.flags & exiting) == 0;
}

// The last process number given out, or -1 where it cannot be read.
long last_process_number()
{
    long n = -1;
    if (std::FILE* f = std::fopen("/proc/sys/kernel/ns_last_pid", "re")) {
        if (std::fscanf(f, "%ld", &n) != 1) {
            n = -1;
        }
        std::fclose(f);
    }
    return n;
}

// The processes that can belong to a run whose program is `leader`: those
// started after it, which have higher numbers, unless the numbers have
// wrapped around since it started, or may soon (then all of them, of which
// members() takes none that started before the leader). `wrapped`, where
// given, stays true once a wrap was seen: the numbers may pass the leader's
// again, and a process made in between has a lower one. Without a leader, all.
std::vector<Proc> processes(pid_t leader = 0, bool* wrapped = nullptr)
{
    static const long most = [] {
        long n = 4194304;
        if (std::FILE* f = std::fopen("/proc/sys/kernel/pid_max", "re")) {
            if (std::fscanf(f, "%ld", &n) != 1) {
                n = 4194304;
            }
            std::fclose(f);
        }
        return n;
    }();
    const long last = last_process_number();
    bool seen = last >= 0 && last < leader;
    if (wrapped != nullptr) {
        *wrapped = *wrapped || seen;
        seen = *wrapped;
    }
    const long from = leader > 0 && !seen && leader < most - (most >> 3) ? leader : 0;
    std::vector<Proc> all;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        return all;
    }
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        Proc p;
        if (*end == '\0' && pid > 0 && pid >= from && read_stat(static_cast<pid_t>(pid), p)) {
            all.push_back(p);
        }
    }
    closedir(dir);
    return all;
}

using Known = std::set<std::pair<pid_t, unsigned long long>>;

// The processes of the run that `leader` started at `since` (its start time),
// but not the leader: those in its session or group, those seen before, and
// their descendants; with `others` (the other runs' programs; the registry is
// then held), also children that were handed to the checker (their parent
// gone) and that belong to no other run. None that started before the leader
// did is taken by its session or group, or as an orphan: it cannot be of the
// run, though its numbers may be the leader's again, once they have wrapped.
std::vector<Proc> members(const std::vector<Proc>& all, pid_t leader, unsigned long long since,
    const Known& known, const std::set<pid_t>* others = nullptr)
{
    std::map<pid_t, const Proc*> by_pid;
    for (const Proc& p : all) {
        by_pid[p.pid] = &p;
    }
    const pid_t self = getpid();
    std::map<pid_t, bool> is;
    is[leader] = true;
    const auto other = [&](pid_t pid) { return others != nullptr && others->count(pid) != 0; };
    const auto direct = [&](const Proc& p) {
        if (known.count({p.pid, p.start}) != 0) {
            return true;
        }
        if (p.start < since) {
            return false;
        }
        if (p.session == leader || p.pgrp == leader) {
            return true;
        }
        return others != nullptr && p.ppid == self && p.pid != leader && !other(p.pid) &&
            !other(p.session) && !other(p.pgrp);
    };
    std::vector<Proc> found;
    for (const Proc& p : all) {
        // Up the chain of parents until one is known either way.
        std::vector<pid_t> chain;
        const Proc* q = &p;
        bool member = false;
        for (int depth = 0; q != nullptr && depth < 4096; ++depth) {
            const auto at = is.find(q->pid);
            if (at != is.end()) {
                member = at->second;
                break;
            }
            if (other(q->pid)) {
                break; // another run's program, and what it started
            }
            if (direct(*q)) {
                member = true;
                break;
            }
            chain.push_back(q->pid);
            if (q->ppid <= 1 || q->ppid == self) {
                break;
            }
            const auto parent = by_pid.find(q->ppid);
            q = parent == by_pid.end() ? nullptr : parent->second;
        }
        for (const pid_t c : chain) {
            is[c] = member;
        }
        if (member) {
            is[p.pid] = true;
        }
        if (member && p.pid != leader) {
            found.push_back(p);
        }
    }
    return found;
}

// Whether a process is the first of a PID namespace below the checker's: in
// the sandbox, the one between the checker and the program.
bool first_of_namespace(pid_t pid)
{
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/status", static_cast<int>(pid));
    std::FILE* f = std::fopen(path.data(), "re");
    if (f == nullptr) {
        return false;
    }
    std::array<char, 256> line{};
    bool first = false;
    while (std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr) {
        if (std::strncmp(line.data(), "NSpid:", 6) == 0) {
            const char* last = std::strrchr(line.data(), '\t');
            first = last != nullptr && last != std::strchr(line.data(), '\t') &&
                std::strcmp(last, "\t1\n") == 0;
            break;
        }
    }
    std::fclose(f);
    return first;
}

// Signals one process, making sure first (by its pidfd, where the kernel has
// them) that it is the one that was seen and not another with its number.
void signal_exactly(const Proc& p, int sig)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0));
    if (fd >= 0) {
        Proc now;
        if (read_stat(p.pid, now) && now.start == p.start) {
            syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
        }
        close(fd);
        return;
    }
#endif
    kill(p.pid, sig);
}

// A folder and all in it, whatever modes a program gave what it left there;
// never through a symbolic link.
void remove_tree(const fs::path& path)
{
    std::error_code e;
    const fs::file_status st = fs::symlink_status(path, e);
    if (e) {
        return;
    }
    if (fs::is_directory(st)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, e);
        for (const fs::directory_entry& d : fs::directory_iterator(path, e)) {
            remove_tree(d.path());
        }
    }
    fs::remove(path, e);
}

// The checker's own Wine, once made: its prefix, the folder in which its
// server is found (Debian's Wine looks in TMPDIR), and the command and
// environment of the child started next, made before the fork.
struct OwnWine {
    std::string prefix;
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<std::string> vars;
    std::vector<char*> envp;
};

OwnWine& own_wine_state()
{
    static OwnWine w;
    return w;
}

void end_own_wine(); // below

// The checker's own temporary folder, made once and removed as it exits;
// each worker's runs have a folder in it, emptied after every run (which
// costs less than a folder made and removed for each).
class Base {
public:
    Base()
    {
        own_wine_state(); // made first, to be there still as this ends
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir == '/' ? dir : "/tmp") + "/worksheet-check.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    ~Base()
    {
        end_own_wine();
        if (!path.empty()) {
            remove_tree(path);
        }
    }
    std::string path;
    std::atomic<int> made{0};
};

Base& base()
{
    static Base b;
    return b;
}

// A worker's folder for its runs, as a run must find it: a folder of the
// checker's, empty, and its own (a program may have removed it, or put a
// link or a file in its place, or changed its mode).
std::string run_folder()
{
    thread_local std::string folder;
    if (base().path.empty()) {
        return "";
    }
    if (folder.empty()) {
        folder = base().path + "/run-" + std::to_string(base().made++);
    }
    struct stat st { };
    if (lstat(folder.c_str(), &st) == 0 &&
        (!S_ISDIR(st.st_mode) || (st.st_mode & 07777) != S_IRWXU || st.st_uid != geteuid())) {
        remove_tree(folder);
    }
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        return "";
    }
    return folder;
}

// Everything in a run's folder, but not the folder.
void empty_folder(const std::string& folder)
{
    std::error_code e;
    const fs::file_status st = fs::symlink_status(folder, e);
    if (e || !fs::is_directory(st)) {
        return;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, e);
    for (const fs::directory_entry& d : fs::directory_iterator(folder, e)) {
        remove_tree(d.path());
    }
}

// --- Wine: its own processes, and a prefix of the checker's ---------------------

// The name of a process's program file, as /proc/PID/exe has it; "" when unseen.
std::string program_name(pid_t pid)
{
    std::error_code e;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e);
    return e ? "" : exe.filename().string();
}

// The words of /proc/PID/`what` ("cmdline" or "environ"), each ended by a NUL.
std::vector<std::string> proc_words(pid_t pid, const char* what)
{
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/%s", static_cast<int>(pid), what);
    std::vector<std::string> words;
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return words;
    }
    std::string text;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while (text.size() < (std::size_t{1} << 20) && (n = read(fd, buf.data(), buf.size())) > 0) {
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t from = 0;
    for (std::size_t nul = text.find('\0'); nul != std::string::npos;
         from = nul + 1, nul = text.find('\0', from)) {
        words.push_back(text.substr(from, nul - from));
    }
    return words;
}

// A process's command line, for a message: its words (or its name, where
// it has none) with any byte that is not printable ASCII as '?', cut short.
std::string command_line(pid_t pid)
{
    std::string line;
    for (const std::string& w : proc_words(pid, "cmdline")) {
        line.append(line.empty() ? "" : " ").append(w);
    }
    if (line.empty()) {
        line = program_name(pid);
    }
    constexpr std::size_t most = 80;
    if (line.size() > most) {
        line.resize(most);
        line.append("...");
    }
    for (char& c : line) {
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    return line;
}

bool wine_server_program(const std::string& name)
{
    return name == "wineserver" || name == "wineserver32" || name == "wineserver64";
}

bool wine_loader_program(const std::string& name)
{
    return name == "wine" || name == "wine64" || name == "wine-preloader" ||
        name == "wine64-preloader";
}

// Whether a process was started for the Wine prefix `prefix`, by its WINEPREFIX.
bool in_prefix(pid_t pid, const std::string& prefix)
{
    std::string want = prefix;
    while (want.size() > 1 && want.back() == '/') {
        want.pop_back();
    }
    for (std::string var : proc_words(pid, "environ")) {
        if (var.rfind("WINEPREFIX=", 0) == 0) {
            while (var.size() > 12 && var.back() == '/') {
                var.pop_back();
            }
            return var.compare(11, std::string::npos, want) == 0;
        }
    }
    return false;
}

// Whether a process is one of Wine's own in the prefix `prefix`: its server,
// or its loader running one of the system programs that Wine starts for a
// prefix by itself. Each is known by its program file, which a program under
// check cannot change; the Windows programs that one starts are its own.
bool wine_own(pid_t pid, const std::string& prefix)
{
    if (prefix.empty()) {
        return false;
    }
    const std::string name = program_name(pid);
    bool own = wine_server_program(name);
    if (!own && wine_loader_program(name)) {
        // The program as Wine names it once started, or as its argument before.
        const std::vector<std::string> words = proc_words(pid, "cmdline");
        std::string first = words.empty() ? "" : words.front();
        if (words.size() > 1 && wine_loader_program(fs::path(first).filename().string())) {
            first = words[1];
        }
        std::transform(first.begin(), first.end(), first.begin(),
            [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        static const std::array<const char*, 9> system_programs{"services.exe", "winedevice.exe",
            "plugplay.exe", "explorer.exe", "rpcss.exe", "svchost.exe", "conhost.exe",
            "wineboot.exe", "winemenubuilder.exe"};
        for (const std::string folder : {R"(c:\windows\system32\)", R"(c:\windows\syswow64\)"}) {
            for (const char* program : system_programs) {
                own = own || first == folder + program;
            }
        }
    }
    return own && in_prefix(pid, prefix);
}

// Whether a process is Wine's own (wine_own), or is about to be: a process
// that Wine has just forked to start one of its programs runs the loader with
// the command line of the one it was forked from, until it starts the
// program or ends, in a moment.
bool wine_own_soon(const Proc& p, const std::string& prefix)
{
    const auto until = Clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        if (wine_own(p.pid, prefix)) {
            return true;
        }
        if (prefix.empty() || !wine_loader_program(program_name(p.pid)) || !still_running(p) ||
            Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs `words` as Wine's own, quietly (run_quietly), and waits; whether it
// exited with status 0.
bool run_own_wine(std::vector<std::string> words)
{
    OwnWine& w = own_wine_state();
    w.words = std::move(words);
    w.argv.clear();
    for (std::string& word : w.words) {
        w.argv.push_back(word.data());
    }
    w.argv.push_back(nullptr);
    int status = 0;
    return run_quietly(w.argv.data(), w.envp.data(), status) && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0;
}

// As the checker exits: every process of its own Wine ended, and those that
// were handed to it waited for.
void end_own_wine()
{
    OwnWine& w = own_wine_state();
    if (w.prefix.empty()) {
        return;
    }
    const pid_t self = getpid();
    std::vector<pid_t> children;
    // Looked for again until none is found: a server that is ending may still
    // start one of Wine's programs.
    const auto looked_until = Clock::now() + std::chrono::seconds(3);
    for (bool found = true; found && Clock::now() < looked_until;) {
        found = false;
        for (const Proc& p : processes()) {
            const std::string name = program_name(p.pid);
            if ((wine_server_program(name) || wine_loader_program(name)) &&
                in_prefix(p.pid, w.prefix) && still_running(p)) {
                signal_exactly(p, SIGKILL);
                found = true;
                if (p.ppid == self) {
                    children.push_back(p.pid);
                }
            }
        }
        if (found) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const auto until = Clock::now() + std::chrono::seconds(1);
    for (const pid_t child : children) {
        while (waitpid(child, nullptr, WNOHANG) == 0 && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    w.prefix.clear();
}

// The server of Wine's that `loader` starts: WINESERVER, the one beside it, or `on_path`.
std::string wine_server_of(const std::string& loader, const std::string& on_path)
{
    if (const char* named = std::getenv("WINESERVER"); named != nullptr && *named != '\0') {
        return named;
    }
    std::error_code e;
    const fs::path beside = fs::weakly_canonical(loader, e).parent_path() / "wineserver";
    if (!e && access(beside.c_str(), X_OK) == 0) {
        return beside.string();
    }
    return on_path;
}

// Sends `sig` to every process of a run (the registry is held).
void signal_run(pid_t leader, const Known& known, int sig)
{
    kill(-leader, sig);
    Proc own;
    const unsigned long long since = read_stat(leader, own) ? own.start : 0;
    for (const Proc& p : members(processes(), leader, since, known)) { // rare: all of them
        signal_exactly(p, sig);
    }
}

std::atomic<void (*)()> last_step{nullptr};

// On SIGINT, SIGTERM or SIGHUP: every run's processes ended, their folders
// and the report's temporary file removed, and out with 128 + the signal.
[[noreturn]] void stop_everything(int sig)
{
    registry.lock(); // held: no run starts after this
    for (const Contained* r : runs) {
        r->ask_to_end();
    }
    for (Contained* r : runs) {
        r->end(false, true);
    }
    end_own_wine();
    if (!base().path.empty()) {
        remove_tree(base().path);
    }
    if (void (*then)() = last_step.load(); then != nullptr) {
        then();
    }
    // The ended programs waited for, for a moment, so that none is left even as a zombie.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until) {
        const pid_t got = waitpid(-1, nullptr, WNOHANG);
        if (got < 0 && errno == ECHILD) {
            break;
        }
        if (got <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    _exit(128 + sig);
}

// Ctrl-Z: the programs stop with the checker, and go on with it.
void pause_everything(const std::vector<pid_t>& leaders, int sig)
{
    for (const pid_t leader : leaders) {
        signal_run(leader, Known{}, sig);
    }
}

sigset_t watched_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
        sigaddset(&set, sig);
    }
    return set;
}

void watch_signals()
{
    const sigset_t set = watched_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        if (sig == SIGTSTP || sig == SIGCONT) {
            std::vector<pid_t> leaders;
            {
                const std::lock_guard<std::mutex> lock(registry);
                for (const Contained* r : runs) {
                    leaders.push_back(r->leader());
                }
            }
            if (sig == SIGTSTP) {
                pause_everything(leaders, SIGSTOP);
                raise(SIGSTOP); // this thread first, at once; and on from here when continued
            }
            pause_everything(leaders, SIGCONT);
            continue;
        }
        stop_everything(sig);
    }
}

} // namespace

void on_stop(void (*then)())
{
    last_step = then;
}

std::string contain_checker()
{
    // No /proc/PID/mem, fd or environ of the checker's for its programs to use,
    // and every process that they leave behind becomes the checker's child.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    base(); // the folder for the runs' folders, made now (and removed at the end)
    // A program that stops reading, or a file at its size limit, must not end the checker.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The descriptors the checker was given are its own, never its programs'.
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
    {
        rlimit r{};
        const long most = getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY
            ? static_cast<long>(std::min<rlim_t>(r.rlim_cur, 1 << 20))
            : 1024;
        for (int fd = 3; fd < most; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) {
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    }
    // The stopping signals go to one thread; every thread after this one has them blocked.
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(watch_signals).detach();
    } catch (const std::system_error& e) {
        return std::string("could not start a thread: ") + e.what();
    }
    return "";
}

Contained::Contained(bool limited)
    : folder_(run_folder())
    , limited_(limited)
{
    if (!folder_.empty()) {
        const std::lock_guard<std::mutex> lock(registry);
        runs.insert(this);
    }
}

Contained::~Contained()
{
    if (leader_ > 0 && !ended_) {
        end(false);
    }
    const std::lock_guard<std::mutex> lock(registry);
    runs.erase(this);
    if (!folder_.empty()) {
        empty_folder(folder_);
    }
}

std::unique_lock<std::mutex> Contained::starting()
{
    return std::unique_lock<std::mutex>(registry);
}

void Contained::started(pid_t leader)
{
    leader_ = leader;
    wrapped_ = false;
    if (Proc p; read_stat(leader, p)) {
        leader_start_ = p.start;
    }
    last_tick_ = now_ms(); // the first look after a while: most runs are over by then
    runs.insert(this);
    if (!limited_) {
        return;
    }
    // Runs side by side: an orphan that either leaves is no longer surely its own.
    for (Contained* r : runs) {
        if (r != this && r->limited_ && r->leader_ > 0 && !r->ended_) {
            r->alone_ = false;
            alone_ = false;
        }
    }
    // At once, as the program starts (posix_spawn cannot set them before).
    const rlimit size{containment().file_size, containment().file_size};
    prlimit(leader, RLIMIT_FSIZE, &size, nullptr);
    const auto files = static_cast<rlim_t>(containment().open_files);
    const rlimit open{files, files};
    prlimit(leader, RLIMIT_NOFILE, &open, nullptr);
}

void limit_this_process()
{
    const rlimit size{containment().file_size, containment().file_size};
    setrlimit(RLIMIT_FSIZE, &size);
    const auto files = static_cast<rlim_t>(containment().open_files);
    const rlimit open{files, files};
    setrlimit(RLIMIT_NOFILE, &open);
    if (containment().sandboxed && containment().tasks_capped) {
        // The run's processes are counted (tick), but a fork bomb makes
        // hundreds between two counts. In the run's own user namespace the
        // kernel caps them at once: for every process that the run may have
        // (each with room for a runtime's threads, which the kernel counts
        // too), and the two of the checker's between it and the program.
        const rlim_t tasks =
            tasks_per_process * static_cast<rlim_t>(std::max(containment().processes, 1)) + 2;
        const rlimit most{tasks, tasks};
        setrlimit(RLIMIT_NPROC, &most);
    }
}

std::string Contained::tick()
{
    if (leader_ <= 0 || !limited_) {
        return "";
    }
    const long long now = now_ms();
    if (now - last_tick_ < 50) {
        return "";
    }
    last_tick_ = now;
    const std::vector<Proc> all = processes(leader_, &wrapped_);
    std::vector<Proc> mine = members(all, leader_, leader_start_, known_);
    long long pages = 0;
    int running = 0;
    for (const Proc& p : all) {
        if (p.pid == leader_) {
            mine.push_back(p);
        }
    }
    // In the sandbox, the two processes between the checker and the program
    // are the checker's copies: neither their memory nor they count.
    const bool relays = sandboxed();
    for (const Proc& p : mine) {
        known_.insert({p.pid, p.start});
        if (relays && (p.pid == leader_ || p.ppid == leader_)) {
            continue;
        }
        if (p.state != 'Z' && p.state != 'X') {
            ++running;
            pages += p.rss;
        }
    }
    const Containment& c = containment();
    const auto bytes = static_cast<std::size_t>(pages) * static_cast<std::size_t>(getpagesize());
    if (bytes > c.memory) {
        return "It used " + std::to_string(bytes >> 20) + " MiB of memory (resident, across its " +
            "processes), more than the memory limit of " + std::to_string(c.memory >> 20) +
            " MiB for a run (--memory sets it), and was stopped.";
    }
    if (running > c.processes) {
        return "It had " + std::to_string(running) + " processes running at once, more than the " +
            "limit of " + std::to_string(c.processes) + " for a run, and was stopped.";
    }
    return "";
}

int Contained::end(bool ended_by_itself, bool registry_held)
{
    if (leader_ <= 0 || ended_) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(registry, std::defer_lock);
    if (!registry_held) {
        lock.lock();
    }
    // The leader is the checker's child and not yet waited for: its number is
    // its own. One of the checker's own is asked first, and given a moment to
    // end its runs and remove its files. What is left is counted, then ended.
    if (!limited_) {
        ask_to_end();
        const auto asked = Clock::now() + std::chrono::seconds(5);
        siginfo_t info{};
        while (Clock::now() < asked &&
            !(waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == leader_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    kill(leader_, SIGKILL);
    Known left;
    Known signalled;
    const auto until = Clock::now() + std::chrono::seconds(2);
    const pid_t self = getpid();
    for (;;) {
        // Orphans are the checker's children that are no run's program and in no run's session.
        std::set<pid_t> leaders;
        for (const Contained* r : runs) {
            if (r != this && r->leader_ > 0) {
                leaders.insert(r->leader_);
            }
        }
        std::vector<Proc> all = processes(leader_, &wrapped_);
        std::vector<Proc> mine = members(all, leader_, leader_start_, known_, &leaders);
        bool running = false;
        // Counted before any is signalled: the end of one (a namespace's
        // first) may take others with it.
        for (const Proc& p : mine) {
            // Wine's own server and system programs, started for the run's
            // prefix, are ended with the run but were not left by it; and one
            // already signalled, or that ends as it is looked at, is ending,
            // though what it was may be gone from /proc.
            if (ended_by_itself && p.state != 'Z' && p.state != 'X' &&
                !(sandboxed() && first_of_namespace(p.pid)) &&
                signalled.count({p.pid, p.start}) == 0 &&
                !wine_own_soon(p, containment().wine_prefix) && !ending(p.pid) &&
                still_running(p) && left.insert({p.pid, p.start}).second) {
                left_programs_.push_back(command_line(p.pid));
            }
        }
        for (const Proc& p : mine) {
            if (p.state == 'Z' || p.state == 'X') {
                if (p.ppid == self) {
                    waitpid(p.pid, nullptr, WNOHANG);
                }
                continue;
            }
            running = true;
            known_.insert({p.pid, p.start});
            signalled.insert({p.pid, p.start});
            signal_exactly(p, SIGKILL);
        }
        kill(-leader_, SIGKILL);
        if (!running || Clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ended_ = true;
    left_exactly_ = sandboxed() || alone_;
    return static_cast<int>(left.size());
}

void Contained::ask_to_end() const
{
    if (!limited_ && leader_ > 0 && !ended_) {
        kill(leader_, SIGTERM);
    }
}

pid_t Contained::program() const
{
    if (!sandboxed() || leader_ <= 0) {
        return leader_;
    }
    // The leader (outside the namespace), its child (the namespace's first),
    // and of that one's children the oldest: the others came to it orphaned.
    const std::vector<Proc> all = processes(leader_);
    pid_t program = -1;
    unsigned long long start = 0;
    for (const Proc& first : all) {
        if (first.ppid != leader_) {
            continue;
        }
        for (const Proc& p : all) {
            if (p.ppid == first.pid && (program < 0 || p.start < start)) {
                program = p.pid;
                start = p.start;
            }
        }
    }
    return program;
}

// --- The sandbox: user, PID, network and mount namespaces -----------------------

namespace {

// Made before the first run, read in children between fork and exec.
std::string uid_map;
std::string gid_map;
std::vector<std::string> masked; // the checker and the reference program beside it

#ifndef MOUNT_ATTR_RDONLY
constexpr unsigned long long MOUNT_ATTR_RDONLY = 0x1;
#endif
#ifndef AT_RECURSIVE
constexpr int AT_RECURSIVE = 0x8000;
#endif

bool write_text(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool set_mount(const char* path, int flags, unsigned long long set, unsigned long long clear)
{
#ifdef SYS_mount_setattr
    // As the kernel reads it (struct mount_attr): set, clear, propagation, user namespace.
    std::array<unsigned long long, 4> attr{set, clear, 0, 0};
    return syscall(SYS_mount_setattr, AT_FDCWD, path, flags, attr.data(), sizeof attr) == 0;
#else
    (void)path;
    (void)flags;
    (void)set;
    (void)clear;
    errno = ENOSYS;
    return false;
#endif
}

} // namespace

bool into_namespaces(const std::string& folder)
{
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC) != 0) {
        return false;
    }
    // Its own maps, which only a dumpable process may write; not dumpable again after.
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const bool mapped = write_text("/proc/self/setgroups", "deny") &&
        write_text("/proc/self/uid_map", uid_map) && write_text("/proc/self/gid_map", gid_map);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!mapped) {
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    if (!folder.empty() && mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    for (const std::string& path : masked) {
        if (mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
    }
    // No other terminal: the run's own are open already, and /dev/pts shows
    // a set of its own (or none), not the grader's nor another run's.
    if (mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,mode=0600") !=
        0) {
        mount("tmpfs", "/dev/pts", "tmpfs", MS_NOSUID | MS_NOEXEC, "size=4k,mode=0755");
    }
    if (!set_mount("/", AT_RECURSIVE, MOUNT_ATTR_RDONLY, 0)) {
        return false;
    }
    return folder.empty() || set_mount(folder.c_str(), 0, 0, MOUNT_ATTR_RDONLY);
}

void mount_own_proc()
{
    // Only this namespace's processes in /proc, where the kernel allows a new one.
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
}

namespace {

// The trial's exit status where RLIMIT_NPROC counts all of the user's processes
// (as kernels before 5.14 do), not those of the namespace only: no errno.
constexpr int counted_outside = 255;

// Whether RLIMIT_NPROC counts only this user namespace's processes, and holds:
// this one alone here, with a limit of 2 it may fork, where the checker and
// this one would already be at it, and with a limit of 1 it may not.
bool counted_in_namespace()
{
    // Under a limit of `most`: 1 when a child could be made (and was waited
    // for), 0 when it could not, -1 when the limit could not be set.
    const auto forks_under = [](rlim_t most) {
        const rlimit limit{most, most};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) {
            return -1;
        }
        int status = 0;
        return in_child([] { return 0; }, status) ? 1 : 0;
    };
    // And held to it at 1: not for root, whom the kernel lets past the limit.
    return forks_under(2) == 1 && forks_under(1) == 0;
}

} // namespace

// --- Landlock, where namespaces are refused ---------------------------------------

namespace {

// As the kernel's uapi has them (linux/landlock.h), for headers older than the kernel.
constexpr unsigned long long fs_write_file = 1ULL << 1;
constexpr unsigned long long fs_writes = fs_write_file | 0x1ff0; // remove, make: bits 4 to 12
constexpr unsigned long long fs_refer = 1ULL << 13;              // ABI 2
constexpr unsigned long long fs_truncate = 1ULL << 14;           // ABI 3
constexpr unsigned long long net_tcp = 0x3;                      // bind, connect: ABI 4
constexpr unsigned long long scope_all = 0x3;                    // abstract sockets, signals: ABI 6
constexpr unsigned ruleset_version = 1U;                         // LANDLOCK_CREATE_RULESET_VERSION
constexpr int rule_path_beneath = 1;                             // LANDLOCK_RULE_PATH_BENEATH

int landlock_abi()
{
#ifdef SYS_landlock_create_ruleset
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, ruleset_version);
    return abi > 0 ? static_cast<int>(abi) : 0;
#else
    return 0;
#endif
}

} // namespace

bool restrict_writes(const std::string& folder)
{
#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_add_rule) &&                      \
    defined(SYS_landlock_restrict_self)
    const int abi = containment().landlocked;
    const unsigned long long handled =
        fs_writes | (abi >= 2 ? fs_refer : 0) | (abi >= 3 ? fs_truncate : 0);
    // struct landlock_ruleset_attr: handled_access_fs, handled_access_net, scoped.
    const std::array<unsigned long long, 3> attr{
        handled, abi >= 4 ? net_tcp : 0, abi >= 6 ? scope_all : 0};
    const std::size_t size = sizeof(unsigned long long) * (abi >= 6 ? 3 : abi >= 4 ? 2 : 1);
    const long ruleset = syscall(SYS_landlock_create_ruleset, attr.data(), size, 0U);
    if (ruleset < 0) {
        return false;
    }
    const auto allow = [&](const char* path, unsigned long long access) {
        const int dir = open(path, O_PATH | O_CLOEXEC);
        if (dir < 0) {
            return false;
        }
        // struct landlock_path_beneath_attr, packed: allowed_access, parent_fd.
        std::array<unsigned char, 12> rule{};
        std::memcpy(rule.data(), &access, sizeof access);
        std::memcpy(rule.data() + sizeof access, &dir, sizeof dir);
        const bool added =
            syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, rule.data(), 0U) == 0;
        close(dir);
        return added;
    };
    // The run's folder for everything; devices (/dev/null, a terminal) to write to.
    const bool ruled = (folder.empty() || allow(folder.c_str(), handled)) &&
        allow("/dev", fs_write_file | (abi >= 3 ? fs_truncate : 0));
    const bool restricted = ruled && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
    close(static_cast<int>(ruleset));
    return restricted;
#else
    (void)folder;
    errno = ENOSYS;
    return false;
#endif
}

bool sandbox_available(const std::vector<std::string>& checked, std::string& why)
{
    uid_map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
    gid_map = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
    masked.clear(); // tried again with the command under check (a build's run came first)
    std::error_code e;
    const fs::path self = fs::read_symlink("/proc/self/exe", e);
    if (!e) {
        for (const fs::path& p :
            {self, self.parent_path() / "worksheet", self.parent_path().parent_path() / "worksheet",
                self.parent_path() / "worksheet.exe"}) {
            const bool is_checked = std::any_of(checked.begin(), checked.end(),
                [&](const std::string& c) { return fs::equivalent(p, c, e); });
            if (fs::is_regular_file(p, e) && !is_checked) {
                masked.push_back(p.string());
            }
        }
    }
    // Tried once, in a child of its own, as each run will.
    int status = 0;
    const bool tried = in_child(
        [] {
            if (!into_namespaces("")) {
                return errno;
            }
            return counted_in_namespace() ? 0 : counted_outside;
        },
        status);
    if (!tried || !WIFEXITED(status)) {
        why = "the sandbox could not be tried";
        return false;
    }
    containment().tasks_capped = WEXITSTATUS(status) == 0;
    if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != counted_outside) {
        why = std::string("this system does not let a user make namespaces (") +
            std::strerror(WEXITSTATUS(status)) + ")";
        containment().landlocked = landlock_abi();
        return false;
    }
    return true;
}

std::string own_wine(const std::string& loader, const std::string& server_on_path)
{
    Containment& c = containment();
    for (const std::string& var : c.env) {
        if (var.rfind("WINEPREFIX=", 0) == 0) {
            c.wine_prefix = var.substr(11); // the user's own, passed on
            return "";
        }
    }
    if (loader.empty() || base().path.empty()) {
        return "";
    }
    const std::string prefix = base().path + "/wine";
    const std::string server_folder = base().path + "/wine-server";
    if (mkdir(prefix.c_str(), S_IRWXU) != 0 || mkdir(server_folder.c_str(), S_IRWXU) != 0) {
        return "could not make a Wine prefix for the runs in " + base().path + ": " +
            std::strerror(errno);
    }
    // The checker's environment, but for Wine's prefix, its server's folder,
    // no messages, and none of what a first start of a prefix would install
    // or add to the grader's desktop (Mono, Gecko, menu entries).
    OwnWine& w = own_wine_state();
    const std::array<std::string, 4> set{"WINEPREFIX=" + prefix, "TMPDIR=" + server_folder,
        "WINEDEBUG=-all", "WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree,mshtml="};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (std::none_of(set.begin(), set.end(), [&](const std::string& s) {
                return var.compare(0, var.find('=') + 1, s, 0, s.find('=') + 1) == 0;
            })) {
            w.vars.push_back(var);
        }
    }
    w.vars.insert(w.vars.end(), set.begin(), set.end());
    for (std::string& var : w.vars) {
        w.envp.push_back(var.data());
    }
    w.envp.push_back(nullptr);
    w.prefix = prefix; // from here on, its processes are ended as the checker exits
    const std::string server = wine_server_of(loader, server_on_path);
    const bool served = !server.empty() && run_own_wine({server, "-p"});
    // Wine now and then fails to start a program when many start at once: a
    // second try.
    const bool booted =
        run_own_wine({loader, "wineboot", "-i"}) || run_own_wine({loader, "wineboot", "-i"});
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
        // the boot's processes, handed to the checker as they ended
    }
    if (!booted) {
        return "Wine's wineboot could not make a prefix for the runs in " + prefix;
    }
    c.wine_prefix = prefix;
    c.wine_env = {"WINEPREFIX=" + prefix};
    if (std::getenv("WINEDEBUG") == nullptr) {
        c.wine_env.emplace_back("WINEDEBUG=-all"); // Wine's own messages are not the program's
    }
    if (served) {
        c.wine_env.push_back("TMPDIR=" + server_folder); // every run to the one server
    }
    return "";
}

std::string isolation()
{
    const int abi = containment().landlocked;
    if (containment().sandboxed) {
        return "each run sandboxed (user, PID, network and mount namespaces)";
    }
    if (abi > 0) {
        return std::string("each run in a session of its own, with limits, its writes kept to its "
                           "own folder by Landlock") +
            (abi >= 6          ? ", with no TCP and no signal to a process outside the run"
                    : abi >= 4 ? ", with no TCP"
                               : "");
    }
    return "each run in a session of its own, with limits";
}
