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
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// How many processes the system has made since it booted (0 where unknown).
unsigned long long processes_made()
{
    unsigned long long n = 0;
    if (std::FILE* f = std::fopen("/proc/stat", "re")) {
        std::array<char, 512> line{};
        while (std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr) {
            if (std::sscanf(line.data(), "processes %llu", &n) == 1) {
                break;
            }
        }
        std::fclose(f);
    }
    return n;
}

// The processes that can belong to a run whose program is `leader`: those
// started after it, which have higher numbers, unless the numbers have
// wrapped around since it started, or may soon (then all of them, of which
// members() takes none that started before the leader). `wrap`, where given,
// stays wrapped once a wrap was seen: the numbers may pass the leader's
// again, and a process made in between has a lower one. A wrap may also have
// come and gone between two looks: it is taken for one once the system has
// made, since `wrap->made` (processes_made() as the leader started), as many
// processes as there are numbers above the leader's. Without a leader, all.
std::vector<Proc> processes(pid_t leader = 0, Wrap* wrap = nullptr)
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
    if (wrap != nullptr) {
        const auto above = static_cast<unsigned long long>(most - leader);
        seen = seen || wrap->wrapped || wrap->made == 0 || processes_made() - wrap->made >= above;
        wrap->wrapped = seen;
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

// The process numbers in a file of /proc that lists them, such as a task's children.
void read_numbers(const char* path, std::vector<pid_t>& to)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::string text;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    const char* at = text.c_str();
    for (;;) {
        char* end = nullptr;
        const long pid = std::strtol(at, &end, 10);
        if (end == at) {
            break;
        }
        if (pid > 0) {
            to.push_back(static_cast<pid_t>(pid));
        }
        at = end;
    }
}

// The children of `pid`: those of each of its threads, which the kernel lists apart.
void children_of(pid_t pid, std::vector<pid_t>& to)
{
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = opendir(path.data());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9') {
            std::string file(path.data());
            file.append("/").append(e->d_name).append("/children");
            read_numbers(file.c_str(), to);
        }
    }
    closedir(dir);
}

// Whether a sandboxed run's processes can be walked down to (processes_of):
// /proc lists each task's children (a kernel can be built without them), and
// the checker is its subreaper, to which the namespace's first process goes.
bool children_listed()
{
    static const bool listed = [] {
        int subreaper = 0;
        return access("/proc/thread-self/children", R_OK) == 0 &&
            prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0) == 0 && subreaper != 0;
    }();
    return listed;
}

// Whether a process seen a moment ago has ended, or is ending, since: its
// children may be moving up to the namespace's first process.
bool moved_on(const Proc& seen)
{
    constexpr unsigned exiting = 0x4; // PF_EXITING
    Proc now;
    return !read_stat(seen.pid, now) || now.start != seen.start || now.state == 'Z' ||
        now.state == 'X' || (now.flags & exiting) != 0;
}

// The roots of a sandboxed run's processes (processes_of): the leader, and
// the namespace's first process, its child, or once it has ended the
// checker's (its subreaper), in the leader's session.
std::vector<pid_t> run_roots(pid_t leader, unsigned long long since)
{
    std::vector<pid_t> roots{leader};
    children_of(leader, roots);
    if (roots.size() == 1) {
        std::vector<pid_t> handed;
        children_of(getpid(), handed);
        for (const pid_t pid : handed) {
            if (Proc p; pid != leader && read_stat(pid, p) && p.start >= since &&
                (p.session == leader || p.pgrp == leader)) {
                roots.push_back(pid);
            }
        }
    }
    return roots;
}

// One walk down from the roots (the first, the leader, listed with its
// children already), adding to `all` what `seen` does not hold. Whether it saw
// a process below the roots end as it was walked (listed, then gone or
// ending), when what it had started could have been missed; the roots' own
// end does not count: the namespace's first takes every other with it.
bool walk_down(std::vector<pid_t> next, std::set<std::pair<pid_t, unsigned long long>>& seen,
    std::vector<Proc>& all)
{
    const std::size_t roots = next.size();
    bool moved = false;
    std::set<pid_t> walked;
    for (std::size_t i = 0; i < next.size(); ++i) {
        Proc p;
        if (!walked.insert(next[i]).second) {
            continue;
        }
        if (!read_stat(next[i], p)) {
            moved = moved || i >= roots;
            continue;
        }
        if (seen.insert({p.pid, p.start}).second) {
            all.push_back(p);
        }
        if (i > 0) {
            children_of(p.pid, next);
            moved = moved || (i >= roots && moved_on(p));
        }
    }
    return moved;
}

// The processes of a sandboxed run that `leader` started at `since`, found
// without reading all of /proc: each one is in the run's PID namespace, where
// an orphan goes to the namespace's first process, so all are that one's
// descendants (run_roots). A process whose parent ends as it is walked moves
// up to the first, which may have been read already: `settled`, for the
// run's end, walks twice, and again (up to ten times) while a walk saw one
// end. Elsewhere, or without the lists, all above the leader.
std::vector<Proc> processes_of(
    pid_t leader, unsigned long long since, bool sandboxed, Wrap* wrap, bool settled = false)
{
    if (!sandboxed || !children_listed()) {
        return processes(leader, wrap);
    }
    std::vector<Proc> all;
    std::set<std::pair<pid_t, unsigned long long>> seen;
    bool moved = walk_down(run_roots(leader, since), seen, all);
    for (int walk = 1; settled && walk < 10 && (walk == 1 || moved); ++walk) {
        moved = walk_down(run_roots(leader, since), seen, all);
    }
    return all;
}

using Known = std::set<std::pair<pid_t, unsigned long long>>;

// The process groups of a run's processes, `mine`, the ended ones too (a
// zombie keeps its group, and the group its number): each is in a session of
// the run's, as the run is in one of its own (and a process can join only a
// group of its session); never the checker's own group, nor that of another
// run's program (one of `leaders`).
std::set<pid_t> groups_of(const std::vector<Proc>& mine, const std::set<pid_t>& leaders)
{
    std::set<pid_t> groups;
    for (const Proc& p : mine) {
        if (p.pgrp > 1 && p.pgrp != getpgrp() && leaders.count(p.pgrp) == 0) {
            groups.insert(p.pgrp);
        }
    }
    return groups;
}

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

// Whether `path` is `folder` or beneath it.
bool beneath(const char* path, const std::string& folder)
{
    const std::size_t n = folder.size();
    return n > 0 && std::strncmp(path, folder.c_str(), n) == 0 &&
        (path[n] == '\0' || path[n] == '/' || folder.back() == '/');
}

std::string scratch_prefix; // the folder of the runs' own folders, with a slash

// The bytes (as stored) and files in `folder`, counted while they are
// within a run's limits; false once past one of them.
bool count_folder(const std::string& folder, std::size_t& bytes, long& files)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return true;
    }
    bool within = true;
    while (const dirent* e = within ? readdir(dir) : nullptr) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        std::string path = folder;
        path.append("/").append(e->d_name);
        struct stat st { };
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        ++files;
        bytes += static_cast<std::size_t>(st.st_blocks) * 512;
        within = bytes <= containment().folder_bytes && files <= containment().folder_files &&
            (!S_ISDIR(st.st_mode) || count_folder(path, bytes, files));
    }
    closedir(dir);
    return within;
}

// A run's folder past its limit of bytes (1) or of files (2), in words.
std::string folder_words(int over)
{
    const Containment& c = containment();
    return over == 1 ? "It filled its folder past the limit of " +
            std::to_string(c.folder_bytes >> 20) + " MiB for a run's files"
                     : "It made more than " + std::to_string(c.folder_files) +
            " files in its folder, the limit for a run";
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
// costs less than a folder made and removed for each). Named as any
// temporary folder may be, and each run's by a number: nothing in a run's
// TMPDIR tells it who runs it.
class Base {
public:
    Base()
    {
        own_wine_state(); // made first, to be there still as this ends
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir == '/' ? dir : "/tmp") + "/tmp.XXXXXX";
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
        folder = base().path + "/" + std::to_string(base().made++);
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
    if (containment().sandboxed) {
        const int access = PROT_READ | PROT_WRITE;
        const int shared_anonymous = MAP_SHARED | MAP_ANONYMOUS;
        // Anonymous memory: no file, which mmap is told by -1.
        // cppcheck-suppress invalidFunctionArg
        void* shared = mmap(nullptr, sizeof(int), access, shared_anonymous, -1, 0);
        filled_ = shared == MAP_FAILED ? nullptr : static_cast<int*>(shared);
    }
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
    end_watch(watch_);
    const std::lock_guard<std::mutex> lock(registry);
    runs.erase(this);
    if (!folder_.empty()) {
        empty_folder(folder_);
    }
    if (filled_ != nullptr) {
        munmap(filled_, sizeof(int));
    }
}

std::uint64_t Contained::watch()
{
    if (watch_ == 0 && limited_) {
        watch_ = watch_run();
    }
    return watch_;
}

std::string Contained::ran_other() const
{
    const std::string watched = watch_verdict(watch_);
    return watched.empty() ? ran_ : watched;
}

std::unique_lock<std::mutex> Contained::starting()
{
    return std::unique_lock<std::mutex>(registry);
}

void Contained::started(pid_t leader)
{
    leader_ = leader;
    wrap_ = Wrap{false, processes_made()};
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
    if (std::string ran = ran_other(); !ran.empty()) {
        return ran; // at once: it is refused, and its run stopped
    }
    const long long now = now_ms();
    if (now - last_tick_ < 50) {
        return "";
    }
    last_tick_ = now;
    const std::vector<Proc> all = processes_of(leader_, leader_start_, sandboxed(), &wrap_);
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
            if (ran_.empty()) {
                ran_ = judge_process(p.pid); // a start that the watch did not see
            }
        }
    }
    if (!ran_.empty()) {
        return ran_;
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
    if (const int over = folder_over(); over != 0) {
        return folder_words(over) + ", and was stopped.";
    }
    return "";
}

int Contained::folder_over() const
{
    if (folder_.empty() || (containment().sandboxed && beneath(folder_.c_str(), scratch_prefix))) {
        return 0; // a tmpfs of the folder's size, in the sandbox: full is as far as it goes
    }
    std::size_t bytes = 0;
    long files = 0;
    return count_folder(folder_, bytes, files) ? 0 : bytes > containment().folder_bytes ? 1 : 2;
}

std::string Contained::folder_filled() const
{
    const int over = filled_ != nullptr && *filled_ != 0 ? *filled_ : folder_over();
    return over == 0 ? "" : folder_words(over) + ".";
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
        const auto look = [&] {
            return members(processes_of(leader_, leader_start_, sandboxed(), &wrap_, true), leader_,
                leader_start_, known_, &leaders);
        };
        std::vector<Proc> mine = look();
        std::set<pid_t> groups = groups_of(mine, leaders);
        groups.insert(leader_);
        // Not under Wine: a loader that is starting one of Wine's own programs
        // must go on to be told from what the run left.
        if (ended_by_itself && !mine.empty() && containment().wine_prefix.empty()) {
            // Their groups stopped, then looked at again: one that forks and
            // ends over and over, faster than a look through /proc, is then
            // where it is, to be counted (and ended) once.
            for (const pid_t group : groups) {
                kill(-group, SIGSTOP);
            }
            mine = look();
            groups.merge(groups_of(mine, leaders));
        }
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
        // Each group ended whole, at once, as well: one of its processes may
        // fork and end faster than they can be found one by one.
        for (const pid_t group : groups) {
            kill(-group, SIGKILL);
        }
        if (!running || Clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ended_ = true;
    left_exactly_ = sandboxed() || alone_;
    if (ran_.empty()) {
        ran_ = watch_verdict(watch_); // kept as the watch ends
    }
    end_watch(watch_);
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
    const std::vector<Proc> all = processes_of(leader_, leader_start_, true, nullptr);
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

// --- The sandbox: user, PID, network and mount namespaces, and a root of its own ---

namespace {

// Made before the first run, read in children between fork and exec.
std::string uid_map;
std::string gid_map;
std::vector<std::string> masked; // the checker and the reference program beside it

// A path that a run's root holds, at the same path as outside, so that
// commands and the paths in reports read the same: read-only but for Wine's.
struct Sight {
    std::string path;   // in the run's root, as the command or the system names it
    std::string source; // outside: the same, its links followed
    std::string link;   // for a symbolic link of the system's (/bin -> usr/bin): its target
    bool writable = false;
};
std::vector<Sight> sights;
std::string scratch_options; // of the tmpfs that is a run's own folder in the sandbox

// Where the host's root is while a run's root is made, in that root.
constexpr const char* host_root = "/.host";

#ifndef MOUNT_ATTR_RDONLY
constexpr unsigned long long MOUNT_ATTR_RDONLY = 0x1;
#endif
#ifndef AT_RECURSIVE
constexpr int AT_RECURSIVE = 0x8000;
#endif
constexpr long tmpfs_magic = 0x01021994;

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

// Paths made in a child between fork and exec, where nothing may allocate.
using PathText = std::array<char, 4096>;

bool join(PathText& to, const char* a, const char* b)
{
    const std::size_t n = std::strlen(a);
    const std::size_t m = std::strlen(b);
    if (n + m + 1 > to.size()) {
        return false;
    }
    std::memcpy(to.data(), a, n);
    std::memcpy(to.data() + n, b, m + 1);
    return true;
}

// Every folder above `path` (absolute) made in the new root, where missing.
void make_parents(const char* path)
{
    PathText p{};
    if (!join(p, path, "")) {
        return;
    }
    for (char* c = p.data() + 1; *c != '\0'; ++c) {
        if (*c == '/') {
            *c = '\0';
            mkdir(p.data(), 0755);
            *c = '/';
        }
    }
}

// `source` of the host's, bound at `path` in the new root, read-only unless
// `writable`; nothing when the host has no such file or folder (now).
bool bind_in(const char* path, const char* source, bool writable)
{
    PathText from{};
    struct stat st { };
    if (!join(from, host_root, source) || stat(from.data(), &st) != 0) {
        return true;
    }
    make_parents(path);
    if (S_ISDIR(st.st_mode)) {
        mkdir(path, 0755);
    } else if (const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
        close(fd);
    }
    if (mount(from.data(), path, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return false;
    }
    return writable || set_mount(path, AT_RECURSIVE, MOUNT_ATTR_RDONLY, 0);
}

// A set of pseudo-terminals of the run's own (or none), not the grader's nor
// another run's.
void make_terminals()
{
    if (mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
            "newinstance,ptmxmode=0666,mode=0620") != 0) {
        mount("tmpfs", "/dev/pts", "tmpfs", MS_NOSUID | MS_NOEXEC, "size=4k,mode=0755");
    }
}

// A minimal /dev: the host's harmless devices, the run's controlling
// terminal (/dev/tty), and its own pseudo-terminals (in a template's root,
// made by each run).
bool make_dev(bool own_terminals)
{
    mkdir("/dev", 0755);
    for (const char* device :
        {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty"}) {
        if (!bind_in(device, device, true)) {
            return false;
        }
    }
    mkdir("/dev/pts", 0755);
    if (own_terminals) {
        make_terminals();
    }
    // Conveniences that programs look for; one that cannot be made is left out.
    for (const auto& [target, at] :
        {std::pair{"pts/ptmx", "/dev/ptmx"}, std::pair{"/proc/self/fd", "/dev/fd"},
            std::pair{"/proc/self/fd/0", "/dev/stdin"}, std::pair{"/proc/self/fd/1", "/dev/stdout"},
            std::pair{"/proc/self/fd/2", "/dev/stderr"}}) {
        if (symlink(target, at) != 0) {
            continue;
        }
    }
    return true;
}

// The run's own folder in its root: for a run's scratch folder, a tmpfs of
// the folder's size (gone with the run); for any other (a build's), itself.
bool make_folder(const std::string& folder)
{
    if (folder.empty()) {
        return true;
    }
    if (!beneath(folder.c_str(), scratch_prefix)) {
        return bind_in(folder.c_str(), folder.c_str(), true);
    }
    make_parents(folder.c_str());
    mkdir(folder.c_str(), 0700);
    return mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, scratch_options.c_str()) ==
        0;
}

// The first process's command line, as /proc/1/cmdline shows it: `name`
// over the checker's (the kernel shows up to its first NUL once the area's
// last byte is not one).
void rename_command_line(const char* name)
{
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    std::array<char, 2048> buf{};
    const ssize_t n = fd < 0 ? -1 : read(fd, buf.data(), buf.size() - 1);
    if (fd >= 0) {
        close(fd);
    }
    const char* at = n > 0 ? std::strrchr(buf.data(), ')') : nullptr;
    unsigned long long start = 0;
    unsigned long long end = 0;
    // Fields 48 and 49 (arg_start, arg_end); after the name, the third is the first.
    for (int field = 3; at != nullptr && field <= 49; ++field) {
        at = std::strchr(at + 1, ' ');
        if (at != nullptr && field == 48) {
            start = std::strtoull(at + 1, nullptr, 10);
        } else if (at != nullptr && field == 49) {
            end = std::strtoull(at + 1, nullptr, 10);
        }
    }
    const std::size_t length = std::strlen(name) + 1;
    if (start == 0 || end < start + length + 1) {
        return;
    }
    char* area = reinterpret_cast<char*>(start); // NOLINT(performance-no-int-to-ptr)
    std::memset(area, 0, end - start);
    std::memcpy(area, name, length);
    area[end - start - 1] = ' ';
}

} // namespace

namespace {

// Its own maps, in a new user namespace, which only a dumpable process may
// write; not dumpable again after. `self` is a /proc/self of a /proc that
// holds this process (the template's root has none that does).
bool write_maps(int self)
{
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const auto write_at = [self](const char* name, const std::string& text) {
        const int fd = openat(self, name, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    };
    const bool mapped = write_at("setgroups", "deny") && write_at("uid_map", uid_map) &&
        write_at("gid_map", gid_map);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return mapped;
}

// In new user and mount namespaces: a new root, a small tmpfs, with the
// host's beneath it at host_root (until mount_own_proc, or the template's
// holder, lets it go), holding the sights but those in `folder`, and /dev.
bool build_root(const std::string& folder, bool own_terminals)
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,nr_inodes=4096,mode=0755") !=
            0 ||
        chdir("/tmp") != 0 || mkdir(host_root + 1, 0700) != 0 ||
        syscall(SYS_pivot_root, ".", host_root + 1) != 0 || chdir("/") != 0) {
        return false;
    }
    for (const Sight& s : sights) {
        if (!s.link.empty()) {
            if (symlink(s.link.c_str(), s.path.c_str()) != 0) {
                return false;
            }
        } else if (!beneath(s.path.c_str(), folder) &&
            !bind_in(s.path.c_str(), s.source.c_str(), s.writable)) {
            return false;
        }
    }
    mkdir("/proc", 0555);
    mkdir("/tmp", 0755);
    return make_dev(own_terminals);
}

// The checker and the reference program hidden: /dev/null in their place.
bool mask_programs()
{
    struct stat st { };
    for (const std::string& path : masked) {
        if (stat(path.c_str(), &st) == 0 &&
            mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

// The working folder again, at its own path (an empty one where the root
// does not hold it): the program's relative paths mean the same.
bool enter_again(const PathText& here)
{
    if (here[0] != '/') {
        return true;
    }
    if (struct stat st{}; stat(here.data(), &st) != 0) {
        make_parents(here.data());
        mkdir(here.data(), 0755);
    }
    return chdir(here.data()) == 0;
}

} // namespace

bool into_namespaces(const std::string& folder, const std::string& working)
{
    PathText here{};
    if (getcwd(here.data(), here.size()) == nullptr) {
        here[0] = '\0';
    }
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC) != 0) {
        return false;
    }
    const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool mapped = self >= 0 && write_maps(self);
    if (self >= 0) {
        close(self);
    }
    if (!mapped || !build_root(folder, true) ||
        (working.size() > 1 && working[0] == '/' && !beneath(working.c_str(), folder) &&
            !bind_in(working.c_str(), working.c_str(), false)) ||
        !make_folder(folder) || !mask_programs()) {
        return false;
    }
    return enter_again(here);
}

bool mount_own_proc(bool templated)
{
    // Only this namespace's processes in /proc, where the kernel allows a
    // new one (while the host's is still in sight), else the host's; in the
    // template's root, which has no host's, only a new one.
    constexpr unsigned long proc_flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (templated) {
        if (mount("proc", "/proc", "proc", proc_flags, nullptr) != 0) {
            return false;
        }
    } else {
        if (mount("proc", "/proc", "proc", proc_flags, nullptr) != 0) {
            PathText host{};
            if (join(host, host_root, "/proc")) {
                mount(host.data(), "/proc", nullptr, MS_BIND | MS_REC, nullptr);
            }
        }
        umount2(host_root, MNT_DETACH);
        rmdir(host_root);
        set_mount("/", 0, MOUNT_ATTR_RDONLY, 0);
    }
    // The program's parent, as it sees it, named as a shell would be: what
    // a program started from a script or a terminal has.
    prctl(PR_SET_NAME, "sh", 0, 0, 0);
    rename_command_line("sh");
    return true;
}

int tmpfs_filled(const std::string& folder)
{
    struct statfs fs { };
    if (folder.empty() || statfs(folder.c_str(), &fs) != 0 || fs.f_type != tmpfs_magic) {
        return 0;
    }
    const auto used = static_cast<unsigned long long>(fs.f_blocks - fs.f_bfree) *
        static_cast<unsigned long long>(fs.f_bsize);
    if (used > containment().folder_bytes) {
        return 1;
    }
    // Its own root is one of its files.
    const auto files = static_cast<long long>(fs.f_files - fs.f_ffree) - 1;
    return files > containment().folder_files ? 2 : 0;
}

// --- The sandbox's template: a check's root, made once for its runs ----------------

namespace {

// The user and mount namespaces of the template, held open by the checker
// alone (closed at exec in every child): no process stays in them between
// runs, and they go as the checker ends, however it ends. `made` counts the
// templates made, so that a worker's network namespace of an earlier one
// (sandbox_available makes it again) is not used with this one.
std::mutex template_lock;
bool template_tried = false;
int template_user = -1;
int template_mounts = -1;
std::atomic<int> templates_made{0};

#ifndef OPEN_TREE_CLONE
constexpr unsigned open_tree_clone = 1;
#else
constexpr unsigned open_tree_clone = OPEN_TREE_CLONE;
#endif

// Namespaces (and processes) handed from a child to the checker: up to
// three descriptors, and a byte.
using Held = std::array<int, 3>;

bool send_fds(int channel, const Held& fds, std::size_t count)
{
    std::array<char, CMSG_SPACE(sizeof fds)> control{};
    char byte = 'n';
    iovec data_part{&byte, 1};
    msghdr message{};
    message.msg_iov = &data_part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(part), fds.data(), sizeof(int) * count);
    return sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
}

bool receive_fds(int channel, Held& fds, std::size_t count)
{
    pollfd ready{channel, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) {
        return false;
    }
    std::array<char, CMSG_SPACE(sizeof fds)> control{};
    char byte = 0;
    iovec data_part{&byte, 1};
    msghdr message{};
    message.msg_iov = &data_part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    if (recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != 1) {
        return false;
    }
    const cmsghdr* part = CMSG_FIRSTHDR(&message);
    if (part == nullptr || part->cmsg_type != SCM_RIGHTS ||
        part->cmsg_len != CMSG_LEN(sizeof(int) * count)) {
        return false;
    }
    std::memcpy(fds.data(), CMSG_DATA(part), sizeof(int) * count);
    return true;
}

// Runs `make` (which hands namespaces to the checker on the channel and
// ends) in a child of its own, and takes `count` descriptors from it.
bool made_in_child(void (*make)(int), Held& fds, std::size_t count)
{
    std::array<int, 2> channel{-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel.data()) != 0) {
        return false;
    }
    const pid_t maker = fork();
    if (maker == 0) {
        close(channel[0]);
        make(channel[1]);
        _exit(1);
    }
    close(channel[1]);
    const bool received = maker > 0 && receive_fds(channel[0], fds, count);
    close(channel[0]);
    int status = 0;
    while (maker > 0 && waitpid(maker, &status, 0) < 0 && errno == EINTR) { }
    return received;
}

// The first process of the template's new PID namespace builds its root as
// each run had built its own: the host's root let go, all read-only, with a
// /proc for the runs' own to be mounted over (the kernel lets a namespace
// mount a /proc only where it has one in full sight). Then it hands the user
// and mount namespaces to the checker, and ends.
[[noreturn]] void build_template(int channel)
{
    if (!build_root("", false) || !mask_programs() ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        umount2(host_root, MNT_DETACH) != 0) {
        _exit(1);
    }
    rmdir(host_root);
    const Held held{open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC),
        open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC), -1};
    _exit(set_mount("/", 0, MOUNT_ATTR_RDONLY, 0) && held[0] >= 0 && held[1] >= 0 &&
                send_fds(channel, held, 2)
            ? 0
            : 1);
}

// In its own session, off every terminal, new user, mount and PID
// namespaces; the builder is the PID namespace's first.
void make_template(int channel)
{
    setsid();
    const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0 || self < 0 || !write_maps(self)) {
        return;
    }
    const pid_t builder = fork();
    if (builder == 0) {
        build_template(channel);
    }
    int status = 1;
    while (builder > 0 && waitpid(builder, &status, 0) < 0 && errno == EINTR) { }
    _exit(builder > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// A network namespace in the template's user namespace, handed to the checker.
void make_network(int channel)
{
    if (setns(template_user, CLONE_NEWUSER) == 0 && unshare(CLONE_NEWNET) == 0) {
        const Held held{open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC), -1, -1};
        _exit(held[0] >= 0 && send_fds(channel, held, 1) ? 0 : 1);
    }
}

// A folder that the template's root does not hold yet, made in it (the
// runs' mount points): through a copy of the root's mount, writable, out
// of every run's sight, as the root itself stays read-only for all.
bool make_in_template(const char* path)
{
    struct stat st { };
    if (path[0] != '/' || stat(path, &st) == 0) {
        return true;
    }
#if defined(SYS_open_tree) && defined(SYS_mount_setattr)
    const int root =
        static_cast<int>(syscall(SYS_open_tree, AT_FDCWD, "/", open_tree_clone | O_CLOEXEC));
    if (root < 0) {
        return false;
    }
    std::array<unsigned long long, 4> attr{0, MOUNT_ATTR_RDONLY, 0, 0};
    bool made = syscall(SYS_mount_setattr, root, "", AT_EMPTY_PATH, attr.data(), sizeof attr) == 0;
    PathText p{};
    made = made && join(p, path + 1, "/"); // relative to the copy, each folder down to it
    for (char* c = p.data(); made && *c != '\0'; ++c) {
        if (*c == '/') {
            *c = '\0';
            made = mkdirat(root, p.data(), 0755) == 0 || errno == EEXIST;
            *c = '/';
        }
    }
    close(root);
    return made;
#else
    errno = ENOSYS;
    return false;
#endif
}

// The end of a run's mount namespace waits for the kernel (a grace period
// of RCU) in the process that lets it go last: the checker waits for that
// one, when it is one of the run's. So each run's is handed to the checker,
// with its two processes outside the program's (pidfds), and let go here, on
// a thread of its own, once both have ended: no run waits for it.
int handoff = -1; // the runs' end of the channel; -1 where there is none

void let_namespaces_go(int channel)
{
    std::vector<Held> held; // a namespace, and the two processes that it waits for
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign(1, pollfd{channel, POLLIN, 0});
        for (const Held& h : held) {
            watched.push_back({h[1], POLLIN, 0});
            watched.push_back({h[2], POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue; // EINTR
        }
        for (std::size_t k = 0; k < held.size(); ++k) {
            for (std::size_t p = 1; p <= 2; ++p) {
                if (held[k][p] >= 0 && watched[1 + 2 * k + (p - 1)].revents != 0) {
                    close(held[k][p]);
                    held[k][p] = -1;
                }
            }
        }
        const auto ended = [](const Held& h) {
            if (h[1] >= 0 || h[2] >= 0) {
                return false;
            }
            close(h[0]);
            return true;
        };
        held.erase(std::remove_if(held.begin(), held.end(), ended), held.end());
        if ((watched[0].revents & POLLIN) != 0) {
            Held got{-1, -1, -1};
            if (receive_fds(channel, got, 3)) {
                held.push_back(got);
            }
        }
    }
}

// Once, with the first template: the thread that lets the runs' namespaces go.
void start_letting_go()
{
    std::array<int, 2> channel{-1, -1};
    if (handoff >= 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel.data()) != 0) {
        return;
    }
    try {
        std::thread(let_namespaces_go, channel[0]).detach();
        handoff = channel[1];
    } catch (const std::system_error&) {
        close(channel[0]);
        close(channel[1]);
    }
}

// In the leader of a templated run, between fork and exec: its own /proc.
int own_proc = -1;

} // namespace

bool sandbox_template()
{
    const std::lock_guard<std::mutex> lock(template_lock);
    if (!template_tried) {
        template_tried = true;
        Held held{-1, -1, -1};
        if (made_in_child(make_template, held, 2)) {
            template_user = held[0];
            template_mounts = held[1];
            ++templates_made;
            start_letting_go();
        }
    }
    return template_mounts >= 0;
}

void hand_off_namespaces(pid_t first)
{
#ifdef SYS_pidfd_open
    if (handoff < 0 || own_proc < 0) {
        return;
    }
    const Held held{openat(own_proc, "ns/mnt", O_RDONLY | O_CLOEXEC),
        static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0U)),
        static_cast<int>(syscall(SYS_pidfd_open, first, 0U))};
    if (held[0] >= 0 && held[1] >= 0 && held[2] >= 0) {
        send_fds(handoff, held, 3);
    }
    for (const int fd : held) {
        if (fd >= 0) {
            close(fd);
        }
    }
#else
    (void)first;
#endif
}

int worker_network()
{
    // Each worker's runs, one after another, in one network namespace: no
    // process of a run outlives it, and with its loopback down no connection
    // is made, so that nothing of a run is left there for the next one; and
    // no two runs at once share one.
    thread_local int network = -1;
    thread_local int made_for = -1;
    if (made_for != templates_made) {
        if (network >= 0) {
            close(network);
        }
        made_for = templates_made;
        Held held{-1, -1, -1};
        const std::lock_guard<std::mutex> lock(template_lock);
        network = template_user >= 0 && made_in_child(make_network, held, 1) ? held[0] : -1;
    }
    return network;
}

bool into_template(const std::string& folder, int network)
{
    PathText here{};
    if (getcwd(here.data(), here.size()) == nullptr) {
        here[0] = '\0';
    }
    // This process's own /proc/self, for its maps: the template's /proc shows no process.
    const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (self < 0 || setns(template_user, CLONE_NEWUSER) != 0 ||
        setns(template_mounts, CLONE_NEWNS) != 0 ||
        (network >= 0 && setns(network, CLONE_NEWNET) != 0) || !make_in_template(folder.c_str()) ||
        !make_in_template(here.data())) {
        return false;
    }
    // A user namespace of the run's own too, in which the kernel counts its
    // processes (RLIMIT_NPROC) apart from another run's; and in it a copy of
    // the template's mounts that it cannot change, its own folder and
    // pseudo-terminals, and its own PID and IPC namespaces.
    const int own = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC |
        (network >= 0 ? 0 : CLONE_NEWNET);
    const bool mapped = unshare(own) == 0 && write_maps(self);
    own_proc = self; // for hand_off_namespaces
    if (!mapped) {
        return false;
    }
    make_terminals();
    return make_folder(folder) && (here[0] != '/' || chdir(here.data()) == 0);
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
constexpr unsigned long long fs_execute = 1ULL << 0;
constexpr unsigned long long fs_write_file = 1ULL << 1;
constexpr unsigned long long fs_read_file = 1ULL << 2;
constexpr unsigned long long fs_read_dir = 1ULL << 3;
constexpr unsigned long long fs_writes = fs_write_file | 0x1ff0; // remove, make: bits 4 to 12
constexpr unsigned long long fs_refer = 1ULL << 13;              // ABI 2
constexpr unsigned long long fs_truncate = 1ULL << 14;           // ABI 3
constexpr unsigned long long fs_resolve_unix = 1ULL << 16;       // Unix sockets by path: ABI 9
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

bool restrict_writes(const std::string& folder, const std::string& working)
{
#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_add_rule) &&                      \
    defined(SYS_landlock_restrict_self)
    const int abi = containment().landlocked;
    const unsigned long long reads = fs_execute | fs_read_file | fs_read_dir;
    const unsigned long long handled = reads | fs_writes | (abi >= 2 ? fs_refer : 0) |
        (abi >= 3 ? fs_truncate : 0) | (abi >= 9 ? fs_resolve_unix : 0);
    // struct landlock_ruleset_attr: handled_access_fs, handled_access_net, scoped.
    const std::array<unsigned long long, 3> attr{
        handled, abi >= 4 ? net_tcp : 0, abi >= 6 ? scope_all : 0};
    const std::size_t size = sizeof(unsigned long long) * (abi >= 6 ? 3 : abi >= 4 ? 2 : 1);
    const long ruleset = syscall(SYS_landlock_create_ruleset, attr.data(), size, 0U);
    if (ruleset < 0) {
        return false;
    }
    // A path that is not there (now) is no rule; a file takes a file's rights alone.
    const auto allow = [&](const char* path, unsigned long long access) {
        const int at = open(path, O_PATH | O_CLOEXEC);
        struct stat st { };
        if (at < 0 || fstat(at, &st) != 0) {
            if (at >= 0) {
                close(at);
            }
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            access &= fs_execute | fs_write_file | fs_read_file | fs_truncate;
        }
        // struct landlock_path_beneath_attr, packed: allowed_access, parent_fd.
        std::array<unsigned char, 12> rule{};
        std::memcpy(rule.data(), &access, sizeof access);
        std::memcpy(rule.data() + sizeof access, &at, sizeof at);
        const bool added =
            syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, rule.data(), 0U) == 0;
        close(at);
        return added;
    };
    // What the sandbox's root holds: the run's folder for everything, the
    // system's folders and the command's files to read and run, /proc, and
    // the few devices that a run writes to.
    bool ruled = (folder.empty() || allow(folder.c_str(), handled)) &&
        (working.empty() || allow(working.c_str(), reads)) && allow("/proc", reads);
    for (const Sight& s : sights) {
        ruled = ruled && allow(s.source.c_str(), s.writable ? handled : reads);
    }
    for (const char* device :
        {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty"}) {
        ruled = ruled && allow(device, fs_read_file | fs_write_file | (abi >= 3 ? fs_truncate : 0));
    }
    const bool restricted = ruled && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
    close(static_cast<int>(ruleset));
    return restricted;
#else
    (void)folder;
    (void)working;
    errno = ENOSYS;
    return false;
#endif
}

namespace {

// Whether `path` lies in a folder that a run's root holds already.
bool in_sight(const fs::path& path)
{
    return std::any_of(sights.begin(), sights.end(),
        [&](const Sight& s) { return beneath(path.c_str(), s.path); });
}

// `path` (absolute, or from the checker's folder) in a run's root, where it is not already.
void add_sight(const fs::path& path, bool writable = false)
{
    std::error_code e;
    const fs::path at = fs::absolute(path, e).lexically_normal();
    if (e || at == "/" || !fs::exists(at, e) || in_sight(at)) {
        return;
    }
    const fs::path source = fs::weakly_canonical(at, e);
    sights.push_back({at.string(), e ? at.string() : source.string(), "", writable});
}

// What every run's root holds: the system's folders (its links as links),
// those that the runtimes' variables name, the checker's cache of locales,
// and the command's files: the program, and for each of its arguments that
// names a file, the file's folder (a script's modules lie beside it), but
// never the whole home or /.
void plan_sights(const std::vector<std::string>& checked)
{
    sights.clear();
    for (const char* system :
        {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt", "/sys"}) {
        std::error_code e;
        const fs::file_status st = fs::symlink_status(system, e);
        if (fs::is_symlink(st)) {
            sights.push_back({system, system, fs::read_symlink(system, e).string(), false});
        } else if (fs::is_directory(st)) {
            sights.push_back({system, system, "", false});
        }
    }
    const char* home_variable = std::getenv("HOME");
    const fs::path home = home_variable != nullptr ? fs::path(home_variable) : fs::path();
    for (std::size_t k = 0; k < checked.size(); ++k) {
        std::error_code e;
        const fs::path p = fs::absolute(checked[k], e).lexically_normal();
        // A folder, the program, or a file whose folder is / or the home: itself.
        const bool alone = k == 0 || !fs::is_regular_file(p, e) || p.parent_path() == "/" ||
            fs::equivalent(p.parent_path(), home, e);
        add_sight(alone ? p : p.parent_path());
    }
    for (const char* name : {"JAVA_HOME", "VIRTUAL_ENV", "PYENV_ROOT", "GOROOT", "PYTHONPATH",
             "NODE_PATH", "CLASSPATH", "GOPATH", "LOCPATH"}) {
        const char* value = std::getenv(name);
        for (std::string list = value != nullptr ? value : ""; !list.empty();) {
            const std::size_t colon = list.find(':');
            const std::string entry = list.substr(0, colon);
            list = colon == std::string::npos ? "" : list.substr(colon + 1);
            if (!entry.empty() && entry[0] == '/') {
                add_sight(entry);
            }
        }
    }
    // rustup's proxies and toolchains, where a teacher installed them in the
    // home (the rustc on PATH is then one of those proxies): its bin folder
    // only, not the rest of Cargo's home, which may hold its credentials.
    const char* rustup = std::getenv("RUSTUP_HOME");
    const char* cargo = std::getenv("CARGO_HOME");
    for (const fs::path& tools : {rustup != nullptr && *rustup == '/' ? fs::path(rustup)
                 : !home.empty()                                      ? home / ".rustup"
                                                                      : fs::path(),
             cargo != nullptr && *cargo == '/' ? fs::path(cargo) / "bin"
                 : !home.empty()               ? home / ".cargo" / "bin"
                                               : fs::path()}) {
        if (!tools.empty()) {
            add_sight(tools);
        }
    }
    // The locales that the checker makes (locales.cpp), there or not yet.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const fs::path cache = xdg != nullptr && *xdg == '/' ? fs::path(xdg)
        : !home.empty()                                  ? home / ".cache"
                                                         : fs::path();
    if (!cache.empty()) {
        const fs::path locales = cache / "worksheet-check" / "locales";
        if (!in_sight(locales)) {
            sights.push_back({locales.string(), locales.string(), "", false});
        }
    }
    scratch_prefix = base().path.empty() ? "" : base().path + "/";
    scratch_options = "size=" + std::to_string((containment().folder_bytes >> 20) + 1) +
        "m,nr_inodes=" + std::to_string(containment().folder_files + 2) + ",mode=0700";
}

} // namespace

bool sandbox_available(const std::vector<std::string>& checked, std::string& why)
{
    {
        // A template made for other sights is made again, with these.
        const std::lock_guard<std::mutex> lock(template_lock);
        template_tried = false;
        for (int* fd : {&template_user, &template_mounts}) {
            if (*fd >= 0) {
                close(*fd);
            }
            *fd = -1;
        }
    }
    plan_sights(checked);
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
            add_sight(c.wine_prefix, true);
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
    // a cache folder (fontconfig's, inside Wine) in the prefix, no messages,
    // and none of what a first start of a prefix would install or add to the
    // grader's desktop (Mono, Gecko, menu entries).
    OwnWine& w = own_wine_state();
    const std::string cache = "XDG_CACHE_HOME=" + prefix + "/cache";
    const std::array<std::string, 5> set{"WINEPREFIX=" + prefix, "TMPDIR=" + server_folder, cache,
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
    // In a run's root, Wine's prefix and its server's folder, to write.
    add_sight(prefix, true);
    add_sight(server_folder, true);
    // The cache folder too: a check may give HOME a folder that is not there,
    // and fontconfig would have none to write (and says so on standard error).
    c.wine_env = {"WINEPREFIX=" + prefix, cache};
    if (std::getenv("WINEDEBUG") == nullptr) {
        c.wine_env.emplace_back("WINEDEBUG=-all"); // Wine's own messages are not the program's
    }
    if (served) {
        c.wine_env.push_back("TMPDIR=" + server_folder); // every run to the one server
    }
    return "";
}

namespace {

std::string isolation_without_filter()
{
    const int abi = containment().landlocked;
    if (containment().sandboxed) {
        return "each run sandboxed (user, PID, network and mount namespaces)";
    }
    if (abi > 0) {
        // And what this kernel's Landlock cannot close, named.
        return std::string("each run in a session of its own, with limits, its reads and writes "
                           "kept to its own folder and the system's by Landlock") +
            (abi >= 9 ? ", with no TCP, no Unix socket and no signal to a process outside the run"
                    : abi >= 6 ? ", with no TCP and no signal to a process outside the run "
                                 "(not closed: Unix sockets by path)"
                    : abi >= 4 ? ", with no TCP (not closed: Unix sockets, signals)"
                               : " (not closed: TCP, Unix sockets, signals)");
    }
    return "each run in a session of its own, with limits";
}

} // namespace

std::string isolation()
{
    std::string words = isolation_without_filter();
    if (containment().filtered) {
        words.append(", its system calls filtered");
    }
    return words;
}
