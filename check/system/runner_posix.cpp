// The runner on POSIX systems: pipes or a pseudo-terminal, the program started
// by the launcher in a session of its own, poll with deadlines.
#include "system/output.h"
#include "system/runner.h"

#include "system/contain.h"
#include "system/launch.h"
#include "system/steps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale> // and POSIX newlocale()
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

std::string find_program(const std::string& word, std::string& why)
{
    const auto usable = [&](const std::string& path) {
        struct stat st { };
        if (stat(path.c_str(), &st) != 0) {
            why = reason(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            why = reason(EISDIR);
            return false;
        }
        if (access(path.c_str(), X_OK) != 0) {
            why = reason(errno);
            return false;
        }
        return true;
    };
    if (word.empty()) {
        why = reason(ENOENT);
        return "";
    }
    if (word.find('/') != std::string::npos) {
        return usable(word) ? word : "";
    }
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    std::string denied;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + word;
        if (usable(candidate)) {
            return candidate;
        }
        if (why == reason(EACCES)) {
            denied = why;
        }
    }
    why = denied.empty() ? "command not found" : denied;
    return "";
}

namespace {

std::atomic<bool> runs_stopped{false}; // see stop_runs()

// A run's environment: the few variables that it needs (TERM only at a
// terminal, and always terminal_type), those passed on purpose, the locale as
// asked, the run's folder for temporary files, and the setup's own variables.
std::vector<std::string> environment(const Setup& setup, const std::string& folder)
{
    std::vector<std::string> env;
    // Each in place of any of its name.
    const auto put = [&](const std::string& var) {
        const std::string name = var.substr(0, var.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                      [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
            env.end());
        env.push_back(var);
    };
    const auto pass = [&](const char* name) {
        if (const char* value = std::getenv(name)) {
            put(std::string(name) + "=" + value);
        }
    };
    if (setup.whole_environment) {
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
    }
    for (const char* name : passed_variables) {
        pass(name);
    }
    if (setup.terminal) {
        put(std::string("TERM=") + terminal_type);
    }
    if (setup.locale.empty()) {
        pass("LANG");
    } else {
        put("LC_ALL=" + setup.locale);
        put("LANG=" + setup.locale);
    }
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        put(std::string(name) + "=" + folder);
    }
    if (containment().sandboxed) {
        put("HOME=" + folder); // the grader's own is not in the run's root
    }
    // The checker's own Wine, then the containment's variables, then the setup's.
    for (const std::string& var : containment().wine_env) {
        put(var);
    }
    for (const std::string& var : containment().env) {
        put(var);
    }
    for (const std::string& var : setup.environment) {
        put(var);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> v;
    v.reserve(words.size() + 1);
    for (std::string& w : words) {
        v.push_back(w.data());
    }
    v.push_back(nullptr);
    return v;
}

// Pipes that no other child inherits: the runner may start several at once.
bool open_pipe(std::array<int, 2>& p)
{
    return pipe2(p.data(), O_CLOEXEC) == 0;
}

// With standard input closed, a runtime may open a file of its own as
// descriptor 0 as it starts (the JVM its modules, Mono the program). To see
// that before the program can end, the output pipe is made one page and filled
// with bytes of the checker's own: the program's first write to it waits until
// the checker has looked at descriptor 0, and then drops them.
bool hold_output(Fds& fds)
{
    const int page = fcntl(fds.out[1], F_SETPIPE_SZ, 4096);
    if (page <= 0) {
        return false;
    }
    const std::vector<char> filler(static_cast<std::size_t>(page), '\0');
    if (write(fds.out[1], filler.data(), filler.size()) != page) {
        return false;
    }
    fds.filler = filler.size();
    return true;
}

// A pseudo-terminal: its master in `master`, the name of its slave in
// `slave`. As a user has it: canonical input with echo, line feeds shown as CR
// LF; `as_written` shows what is written as it is (for standard error's own,
// which only shows what the program wrote there).
bool open_terminal(int& master, std::string& slave, bool as_written)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return false;
    }
    std::array<char, 128> name{};
    if (const int e = ptsname_r(master, name.data(), name.size()); e != 0) {
        errno = e;
        return false;
    }
    slave = name.data();
    int tty = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    bool set = tty >= 0 && tcgetattr(tty, &mode) == 0;
    mode.c_lflag |= ECHO | ICANON;
    mode.c_oflag |= OPOST | ONLCR;
    if (as_written) {
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    }
    set = set && tcsetattr(tty, TCSANOW, &mode) == 0;
    winsize size{};
    size.ws_col = terminal_columns;
    size.ws_row = terminal_lines;
    set = set && ioctl(tty, TIOCSWINSZ, &size) == 0;
    closefd(tty);
    return set;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The /proc folders of the threads of process `pid`.
std::vector<std::string> threads(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> found;
    DIR* dir = opendir(tasks.c_str());
    while (const dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
        if (e->d_name[0] != '.') {
            found.push_back(tasks + "/" + e->d_name);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return found;
}

// A file as stat() names it: the same for every descriptor of one pipe, and
// for every open of one terminal.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return ino != 0 && dev == o.dev && ino == o.ino; }
};

FileId file_id(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

// The file that process `pid` has as descriptor `fd`.
FileId file_of(pid_t pid, unsigned long long fd)
{
    struct stat st { };
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return stat(path.c_str(), &st) == 0 ? file_id(st) : FileId{};
}

// The run's ends that the checker holds the other side of: what the program
// reads as its standard input or terminal, and where it writes its output.
struct Ends {
    std::vector<FileId> input;
    std::vector<FileId> output;

    [[nodiscard]] static bool among(const std::vector<FileId>& ids, const FileId& id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
};

Ends ends_of(const Setup& setup, const Fds& fds)
{
    Ends ends;
    struct stat st { };
    const auto by_fd = [&](int fd, std::vector<FileId>& to) {
        if (fd >= 0 && fstat(fd, &st) == 0) {
            to.push_back(file_id(st));
        }
    };
    const auto by_path = [&](const std::string& path, std::vector<FileId>& to) {
        if (!path.empty() && stat(path.c_str(), &st) == 0) {
            to.push_back(file_id(st));
        }
    };
    if (setup.terminal) {
        by_path(fds.slave, ends.input);
        by_path("/dev/tty", ends.input); // the terminal opened by its other name
        by_path(fds.slave, ends.output);
    } else {
        by_fd(fds.in[1], ends.input);
        by_fd(fds.out[0], ends.output);
    }
    if (!fds.err_slave.empty()) {
        by_path(fds.err_slave, ends.output);
    } else {
        by_fd(fds.err[0], ends.output);
    }
    return ends;
}

// The system call that a thread is in (its /proc folder `task`): its number
// (-1 for none) and its arguments; false where it cannot be read.
struct Call {
    long number = -1;
    std::array<unsigned long long, 6> arg{};
};

bool system_call(const std::string& task, Call& call)
{
    std::istringstream text(read_file(task + "/syscall"));
    std::string word;
    if (!(text >> word)) {
        return false; // not ours to read, or it has ended
    }
    call = Call{};
    if (word == "running") {
        return true;
    }
    call.number = std::strtol(word.c_str(), nullptr, 10);
    for (unsigned long long& a : call.arg) {
        if (text >> word) {
            a = std::strtoull(word.c_str(), nullptr, 16);
        }
    }
    return true;
}

// Whether the system call `c` is one of `numbers`.
template<std::size_t N> bool one_of(const Call& c, const std::array<long, N>& numbers)
{
    return std::find(numbers.begin(), numbers.end(), c.number) != numbers.end();
}

const std::array<long, 5> reads{SYS_read, SYS_readv, SYS_pread64, SYS_preadv, SYS_preadv2};
const std::array<long, 5> writes{SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2};
const std::array<long, 2> starts{SYS_execve, SYS_execveat};
#ifdef SYS_poll
const std::array<long, 2> polls{SYS_poll, SYS_ppoll};
const std::array<long, 2> selects{SYS_select, SYS_pselect6};
#else
const std::array<long, 1> polls{SYS_ppoll};
const std::array<long, 1> selects{SYS_pselect6};
#endif
// epoll_pwait2 is 441 on every architecture, where the headers do not name it yet.
#ifdef SYS_epoll_wait
const std::array<long, 3> epolls{SYS_epoll_wait, SYS_epoll_pwait, 441};
#else
const std::array<long, 2> epolls{SYS_epoll_pwait, 441};
#endif

// The descriptors that a thread of `pid` in poll or select waits to read,
// from its memory; false where the checker may not read it.
bool polled(pid_t pid, const Call& c, std::vector<unsigned long long>& fds)
{
    constexpr unsigned long long most = 4096;
    const bool is_poll = one_of(c, polls);
    const unsigned long long n = is_poll ? c.arg[1] : c.arg[0];
    const unsigned long long at = is_poll ? c.arg[0] : c.arg[1];
    if (n == 0 || at == 0) {
        return true; // no descriptors: it sleeps
    }
    const std::size_t bytes =
        is_poll ? std::min(n, most) * sizeof(pollfd) : (std::min(n, most) + 7) / 8;
    std::vector<unsigned char> mem(bytes);
    iovec local{mem.data(), bytes};
    iovec remote{reinterpret_cast<void*>(at), bytes}; // NOLINT(performance-no-int-to-ptr)
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(bytes)) {
        return false;
    }
    for (std::size_t k = 0; is_poll && k < bytes / sizeof(pollfd); ++k) {
        pollfd p{};
        std::memcpy(&p, mem.data() + k * sizeof(pollfd), sizeof p);
        if (p.fd >= 0 && (p.events & (POLLIN | POLLRDNORM)) != 0) {
            fds.push_back(static_cast<unsigned long long>(p.fd));
        }
    }
    for (std::size_t fd = 0; !is_poll && fd < std::min(n, most); ++fd) {
        if ((mem[fd / 8] & (1U << (fd % 8))) != 0) {
            fds.push_back(fd);
        }
    }
    return true;
}

// The descriptors that epoll descriptor `epfd` of `pid` watches ("tfd: N").
std::vector<unsigned long long> watched(pid_t pid, unsigned long long epfd)
{
    std::istringstream info(
        read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(epfd)));
    std::vector<unsigned long long> fds;
    for (std::string word; info >> word;) {
        unsigned long long fd = 0;
        if (word == "tfd:" && info >> fd) {
            fds.push_back(fd);
        }
    }
    return fds;
}

// What a thread of `pid` in call `c` does with the run's ends: reads its
// input (or waits for it to be readable), or writes its output.
struct Doing {
    bool reading = false;
    bool held = false;
    bool starting = false; // a start of a program, which waits for the checker's watch
};

Doing what_it_does(pid_t pid, const Call& c, const Ends& ends)
{
    Doing d;
    const auto input = [&](unsigned long long fd) {
        return Ends::among(ends.input, file_of(pid, fd));
    };
    if (one_of(c, reads)) {
        d.reading = input(c.arg[0]);
    } else if (one_of(c, writes)) {
        // A write to a pipe or terminal waits only while it is full: until the checker reads.
        d.held = Ends::among(ends.output, file_of(pid, c.arg[0]));
    } else if (one_of(c, starts)) {
        d.starting = containment().watching;
    } else if (one_of(c, polls) || one_of(c, selects)) {
        std::vector<unsigned long long> fds;
        if (!polled(pid, c, fds)) {
            // Its arrays cannot be read: it is taken to wait for its
            // standard input if it has that open, as a program that asks
            // whether input has come does.
            fds = {0};
        }
        d.reading = std::any_of(fds.begin(), fds.end(), input);
    } else if (one_of(c, epolls)) {
        const std::vector<unsigned long long> fds = watched(pid, c.arg[0]);
        d.reading = std::any_of(fds.begin(), fds.end(), input);
    }
    return d;
}

// A thread of a run: its process and its /proc folder.
struct Task {
    pid_t pid;
    std::string path;
};

// The threads of a run (`pid` and every process below it); `busy` when one
// runs, waits for a core or for a disk, `runnable` when one runs or waits for
// a core.
std::vector<Task> tasks_of(pid_t pid, bool& busy, bool& runnable)
{
    std::vector<Task> found;
    std::vector<pid_t> todo{pid};
    for (std::size_t k = 0; k < todo.size() && k < 256; ++k) {
        for (std::string& task : threads(todo[k])) {
            const std::string line = read_file(task + "/stat");
            const std::size_t p = line.rfind(')');
            if (p != std::string::npos && p + 2 < line.size()) {
                const char st = line[p + 2];
                busy = busy || st == 'R' || st == 'D';
                runnable = runnable || st == 'R';
            }
            std::istringstream children(read_file(task + "/children"));
            for (pid_t below = 0; children >> below;) {
                todo.push_back(below);
            }
            found.push_back({todo[k], std::move(task)});
        }
    }
    return found;
}

// What the threads of a run, none of them running, are in: see Sample.
void look_at_calls(const std::vector<Task>& tasks, const Ends& ends, Sample& s)
{
    for (const Task& t : tasks) {
        Call c;
        if (!system_call(t.path, c)) {
            continue;
        }
        s.calls_known = true;
        const Doing d = what_it_does(t.pid, c, ends);
        s.reading = s.reading || d.reading;
        // Waiting for the checker, to read or to judge a start: its time, not the run's.
        s.held = s.held || d.held || d.starting;
    }
}

// The process of a run (`pid` and those below it) that is in a write to its
// standard output, or 0.
pid_t writing_output(pid_t pid, const Ends& ends)
{
    bool busy = false;
    bool runnable = false;
    for (const Task& t : tasks_of(pid, busy, runnable)) {
        Call c;
        if (system_call(t.path, c) && what_it_does(t.pid, c, ends).held) {
            return t.pid;
        }
    }
    return 0;
}

// What a run that did not end was doing, as far as /proc can tell.
std::string doing(pid_t pid, const Ends& ends)
{
    Sample s;
    const std::vector<Task> tasks = tasks_of(pid, s.busy, s.runnable);
    if (tasks.empty()) {
        return "";
    }
    look_at_calls(tasks, ends, s);
    if (s.reading) {
        return "waiting to read standard input";
    }
    return s.runnable ? "running, not waiting for input"
                      : "waiting, but not to read standard input";
}

// One buffer for each thread, for all the runs that it makes.
std::vector<char>& buffer()
{
    thread_local std::vector<char> buf(std::size_t{1} << 20);
    return buf;
}

// The processor time of a run: its process and every process below it, from
// /proc; what its threads are doing (see Sample), and when none of them runs,
// the system calls that they are in.
Sample sample_processes(pid_t pid, const Ends& ends)
{
    static const long ticks = sysconf(_SC_CLK_TCK);
    Sample s;
    const std::vector<Task> tasks = tasks_of(pid, s.busy, s.runnable);
    long long used = 0;
    pid_t last = 0;
    for (const Task& t : tasks) {
        if (t.pid == last) {
            continue;
        }
        last = t.pid;
        const std::string line = read_file("/proc/" + std::to_string(t.pid) + "/stat");
        const std::size_t paren = line.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        // After the name: state, then fields 4 on of proc(5); 14 to 17 are the
        // process's user and system time and those of its children that ended
        // (so that the sum does not drop as one ends).
        std::istringstream fields(line.substr(paren + 2));
        std::string state;
        fields >> state;
        long long value = 0;
        for (int field = 4; field <= 17 && (fields >> value); ++field) {
            used += field >= 14 ? value : 0;
        }
        s.known = true;
    }
    s.cpu = Millis(ticks > 0 ? used * 1000 / ticks : 0);
    if (s.known && !s.busy) {
        look_at_calls(tasks, ends, s);
    }
    return s;
}

class Watch {
public:
    Watch(const Setup& setup, const Fds& fds, Launched& program, Contained& contained,
        Observation& seen)
        : setup_(setup)
        , program_(program)
        , pid_(program.pid())
        , contained_(contained)
        , seen_(seen)
        , machine_(setup)
        , start_(checker_time())
        , ends_(ends_of(setup, fds))
    {
        if (setup.terminal) {
            in_ = fds.master;
            out_ = fds.master;
        } else {
            in_ = fds.in[1];
            out_ = fds.out[0];
        }
        err_ = fds.err[0];
        filler_ = fds.filler;
        holding_ = filler_ > 0;
        std::size_t sending = 0;
        for (const Step& step : setup.steps) {
            sending += step.send.size();
        }
        const bool large = sending > (std::size_t{1} << 20);
        for (const int fd : {in_, out_, err_}) {
            if (fd >= 0) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                if (large) {
                    fcntl(fd, F_SETPIPE_SZ, 1 << 20); // fewer rounds for a long name; may fail
                }
            }
        }
#ifdef SYS_pidfd_open
        exit_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
        if (out_ < 0) {
            machine_.output_closed(Millis(0));
        }
    }

    void go()
    {
        while (!ended()) {
            const Millis at = now();
            machine_.tick(at);
            if (machine_.stop() != Stop::none || runs_stopped) {
                seen_.waiting =
                    doing(contained_.program() > 0 ? contained_.program() : pid_, ends_);
                break;
            }
            if (machine_.close_input()) {
                if (in_ != out_) {
                    closefd(in_);
                }
                machine_.input_closed();
            }
            pump(holding_ ? std::min(machine_.wait(at), Millis(5)) : machine_.wait(at));
            if (holding_) {
                hold(now());
            }
            if (seen_.out.size() > setup_.output_limit || seen_.err.size() > setup_.output_limit) {
                seen_.flooded = true;
                break;
            }
            if (round(now())) {
                pump(Millis(0)); // what it wrote before the sample, read before it is judged
                read_terminal();
            }
            seen_.limit = contained_.tick();
            if (!seen_.limit.empty()) {
                break;
            }
        }
        if (seen_.limit.empty()) {
            seen_.limit = contained_.ran_other(); // a start refused as it ended at once
        }
        machine_.report(seen_);
        seen_.timed_out = seen_.timed_out || runs_stopped; // the checker itself is stopping
        // Every process of the run ends with the program (or now, if it did
        // not end): one left behind must not hold the pipes.
        const bool stopped = seen_.timed_out || seen_.flooded || !seen_.limit.empty();
        seen_.left = contained_.end(!stopped);
        if (seen_.limit.empty()) {
            seen_.limit = contained_.folder_filled(); // what it wrote between two looks
        }
        seen_.left_programs = contained_.left_programs();
        seen_.left_exact = contained_.left_exactly();
        int status = 0;
        if (!program_.reap(status)) {
            seen_.setup_error = "could not wait for the program to end";
        } else if (!stopped) {
            seen_.exited = WIFEXITED(status);
            seen_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            seen_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            drain();
            machine_.ended(seen_);
        }
        seen_.took = now();
    }

    void close_all()
    {
        closefd(exit_fd_);
        if (in_ == out_) {
            in_ = -1;
        }
        closefd(in_);
        closefd(out_);
        closefd(err_);
    }

private:
    [[nodiscard]] Millis now() const
    {
        return checker_time() - start_;
    }

    // Each round, at most every 20 ms: what the run's processes use. Limits
    // measured as the run goes belong here too. Says whether it sampled.
    bool round(Millis at)
    {
        if (at - sampled_at_ < Millis(20) && sampled_at_.count() > 0) {
            return false;
        }
        sampled_at_ = at;
        machine_.sampled(at, sample_processes(pid_, ends_));
        return true;
    }

    // Whether the program has ended; it is left a zombie, so that its
    // process group cannot be taken by another before it is killed.
    [[nodiscard]] bool ended() const
    {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_;
    }

    // One round: write what is queued, read what has arrived, wait at most `wait`.
    void pump(Millis wait)
    {
        std::array<pollfd, 4> fds{};
        nfds_t n = 0;
        if (exit_fd_ >= 0 && !draining_) {
            fds[n++] = {exit_fd_, POLLIN, 0}; // readable once the program has ended
        }
        std::size_t from = 0;
        const Bytes* queued = draining_ ? nullptr : machine_.sending(from);
        if (queued != nullptr && in_ < 0) {
            machine_.input_gone(now()); // nowhere to write: the input is dropped
            queued = nullptr;
        }
        const bool writing = queued != nullptr;
        if (out_ >= 0 && (!holding_ || draining_)) {
            fds[n++] = {
                out_, static_cast<short>(POLLIN | (writing && in_ == out_ ? POLLOUT : 0)), 0};
        }
        if (writing && in_ != out_) {
            fds[n++] = {in_, POLLOUT, 0};
        }
        if (err_ >= 0) {
            fds[n++] = {err_, POLLIN, 0};
        }
        if (poll(fds.data(), n, static_cast<int>(wait.count())) <= 0) {
            return;
        }
        for (nfds_t k = 0; k < n; ++k) {
            const pollfd& p = fds[k];
            if (p.fd == exit_fd_ || p.revents == 0) {
                continue;
            }
            if (p.fd == in_ && in_ != out_) {
                // Written, never read: an error or a hang-up means that the
                // program holds standard input no more.
                if ((p.revents & POLLOUT) != 0) {
                    write_some(*queued, from);
                } else if ((p.revents & (POLLERR | POLLHUP)) != 0) {
                    drop_input();
                }
                continue;
            }
            if ((p.revents & POLLOUT) != 0 && writing && in_ >= 0) {
                write_some(*queued, from);
            }
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_some(p.fd);
            }
        }
    }

    // A terminal hands what the program wrote to its reader on a worker of
    // the kernel's, which under load may not have run yet: poll() does not
    // see those bytes, but a read waits for them. So a prompt written before
    // the program was seen waiting is read before that is judged.
    void read_terminal()
    {
        if (setup_.terminal && out_ >= 0 && !holding_) {
            read_some(out_);
        }
    }

    void drop_input()
    {
        if (in_ != out_) {
            closefd(in_);
        } else {
            in_ = -1;
        }
        machine_.input_gone(now());
    }

    void write_some(const Bytes& bytes, std::size_t from)
    {
        const size_t n = bytes.copy(from, buf_.data(), buf_.size());
        const ssize_t put = write(in_, buf_.data(), n);
        if (put > 0) {
            machine_.wrote(now(), static_cast<size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            drop_input(); // the program has stopped reading: the rest of its input is dropped
        }
    }

    // While the output is held (hold_output): once the program writes to it,
    // or waits for anything else (a process that did not run and used no
    // processor time for 50 ms, and was not starting a program), its runtime
    // has started, and what it holds as descriptor 0 is looked at before the
    // output is let go.
    void hold(Millis at)
    {
        const pid_t writer = writing_output(pid_, ends_);
        const Sample s = sample_processes(pid_, ends_);
        // Not while a start waits for the checker's watch (Sample::held): the
        // program has not begun, and what holds descriptor 0 is not its runtime.
        const bool still = s.known && !s.busy && !s.held && s.cpu == held_cpu_;
        if (!still) {
            held_cpu_ = s.cpu;
            held_since_ = at;
        }
        if (writer == 0 && s.known && (!still || at - held_since_ < Millis(50))) {
            return;
        }
        look_at_input(writer != 0 ? writer : contained_.program());
        holding_ = false;
    }

    // With standard input closed, what the program holds as descriptor 0, once:
    // when its first output comes (or, when held, goes), its runtime has started.
    void look_at_input(pid_t program)
    {
        if (!setup_.input_closed || looked_) {
            return;
        }
        looked_ = true;
        std::array<char, 4096> path{};
        const std::string fd0 = "/proc/" + std::to_string(program) + "/fd/0";
        const ssize_t n = readlink(fd0.c_str(), path.data(), path.size());
        if (n > 0) {
            seen_.input_opened.assign(path.data(), static_cast<size_t>(n));
        }
    }

    // The one place where output is kept.
    void append_output(int fd, const char* data, std::size_t n)
    {
        if (fd == err_) {
            seen_.err.append(data, n);
        } else {
            take_output(seen_.out, seen_.left_out, setup_.runs_counted, data, n);
            received_ += n; // a long run that is only counted is progress too
        }
        machine_.output(now(), seen_.out, seen_.err.size(), received_);
    }

    void read_some(int fd)
    {
        if (fd == out_ && filler_ > 0) { // the checker's own bytes, before the program's
            const ssize_t got = read(fd, buf_.data(), std::min(filler_, buf_.size()));
            filler_ -= got > 0 ? static_cast<std::size_t>(got) : 0;
            return;
        }
        const ssize_t got = read(fd, buf_.data(), buf_.size());
        if (got > 0) {
            if (fd == out_) {
                look_at_input(contained_.program());
            }
            append_output(fd, buf_.data(), static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The end, or EIO from a terminal that the program no longer holds.
            if (fd == err_) {
                closefd(err_);
            } else {
                if (in_ == out_) {
                    in_ = -1;
                }
                closefd(out_);
                machine_.output_closed(now());
            }
        }
    }

    // What is still in the pipes once the program and its group have ended.
    void drain()
    {
        draining_ = true;
        const auto until = now() + Millis(1000);
        while (
            (out_ >= 0 || err_ >= 0) && now() < until && seen_.out.size() <= setup_.output_limit) {
            pump(Millis(10));
        }
    }

    const Setup& setup_;
    Launched& program_;
    pid_t pid_;
    Contained& contained_;
    Observation& seen_;
    StepMachine machine_;
    Millis start_;
    Ends ends_;
    Millis sampled_at_{0};
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    int exit_fd_ = -1; // a pidfd, where the kernel has them: poll wakes as the program ends
    bool draining_ = false;
    bool looked_ = false;      // at descriptor 0 (look_at_input)
    bool holding_ = false;     // the output is held (hold_output), not yet read
    std::size_t filler_ = 0;   // bytes of the checker's own still to be read from it
    Millis held_cpu_{-1};      // while held: the processor time of the run when last seen
    Millis held_since_{0};     // and since when it has been so
    std::size_t received_ = 0; // bytes of standard output, held or counted
    std::vector<char>& buf_ = buffer();
};

// The pipes (or the pseudo-terminal) of a run, made in `fds`; "" or the
// step that failed, with the system's reason.
std::string make_fds(const Setup& setup, Fds& fds)
{
    // Each step names itself when it fails.
    std::string step;
    const auto made_by = [&](const char* what, bool ok) {
        if (!ok && step.empty()) {
            step = std::string("could not ") + what + ": " + reason(errno);
        }
        return ok && step.empty();
    };
    const auto nonblocking = [](int fd) {
        const int flags = fcntl(fd, F_GETFL);
        return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    };
    const bool err_tty = setup.terminal && setup.error_terminal;
    if (err_tty) {
        made_by("open a pseudo-terminal for standard error",
            open_terminal(fds.err[0], fds.err_slave, true) && nonblocking(fds.err[0]));
    }
    made_by("make the pipe for standard error",
        setup.merged || err_tty || (open_pipe(fds.err) && nonblocking(fds.err[0])));
    made_by("make the pipe that reports the child's set-up", open_pipe(fds.report));
    if (setup.terminal) {
        made_by("open a pseudo-terminal",
            open_terminal(fds.master, fds.slave, false) && nonblocking(fds.master));
    } else {
        made_by("make the pipe for standard input",
            setup.input_closed || (open_pipe(fds.in) && nonblocking(fds.in[1])));
        if (setup.out == Output::pipe || setup.out == Output::broken) {
            made_by(
                "make the pipe for standard output", open_pipe(fds.out) && nonblocking(fds.out[0]));
        }
        if (setup.out == Output::pipe && setup.input_closed) {
            made_by("hold the output until the input is seen", hold_output(fds));
        }
    }
    return step;
}

} // namespace

void stop_runs()
{
    runs_stopped = true;
}

Observation run(const Command& command, const Setup& setup)
{
    Observation seen;
    if (runs_stopped) {
        seen.setup_error = "was stopped before the run";
        return seen;
    }
    Contained contained(setup.limited);
    if (contained.folder().empty()) {
        seen.setup_error =
            std::string("could not make a temporary folder for the run: ") + reason(errno);
        return seen;
    }
    Fds fds;
    const std::string step = make_fds(setup, fds);
    const auto close_fds = [&] {
        for (auto* p : {&fds.in, &fds.out, &fds.err, &fds.report}) {
            closefd((*p)[0]);
            closefd((*p)[1]);
        }
    };
    if (!step.empty()) {
        seen.setup_error = step;
        close_fds();
        closefd(fds.master);
        return seen;
    }
    if (setup.out == Output::broken) {
        closefd(fds.out[0]);
    }

    // Everything the child needs is made before fork.
    std::vector<std::string> words = command.argv;
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> vars = environment(setup, contained.folder());
    std::vector<char*> envp = pointers(vars);

    // Each way out leaves `seen` as the run's observation, returned as it is.
    const auto failed = [&](std::string why) {
        seen.setup_error = std::move(why);
        close_fds();
        closefd(fds.master);
    };
    std::string why;
    Launched program = launch(command, setup, fds, argv.data(), envp.data(), contained, why);
    if (!program.started()) {
        failed(why);
        return seen;
    }
    Watch watch(setup, fds, program, contained, seen);
    watch.go();
    watch.close_all();
    return seen;
}

std::string signal_name(int signal)
{
    struct Known {
        int signal;
        const char* name;
        const char* meaning;
    };
    if (signal == SIGXFSZ) {
        return "SIGXFSZ (it wrote a file past the size limit of " +
            std::to_string(containment().file_size >> 20) + " MiB for a run)";
    }
    static const std::array<Known, 12> known{{{SIGSEGV, "SIGSEGV", "segmentation fault"},
        {SIGABRT, "SIGABRT", "aborted"}, {SIGFPE, "SIGFPE", "arithmetic error"},
        {SIGBUS, "SIGBUS", "bus error"}, {SIGILL, "SIGILL", "illegal instruction"},
        {SIGKILL, "SIGKILL", "killed"}, {SIGTERM, "SIGTERM", "terminated"},
        {SIGPIPE, "SIGPIPE", "wrote to a pipe that nobody reads"},
        {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"}, {SIGINT, "SIGINT", "interrupted"},
        {SIGQUIT, "SIGQUIT", "quit"}, {SIGTRAP, "SIGTRAP", "trace trap"}}};
    for (const Known& k : known) {
        if (k.signal == signal) {
            return std::string(k.name) + " (" + k.meaning + ")";
        }
    }
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

Abilities abilities()
{
    return {true, true, true, true, true};
}

bool is_sigpipe(int signal)
{
    return signal == SIGPIPE;
}

bool locale_loads(const std::string& locale)
{
    locale_t handle = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    if (handle == nullptr) {
        return false;
    }
    freelocale(handle);
    return true;
}

unsigned usable_cores()
{
#ifdef __linux__
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
    // A cgroup v2 quota ("200000 100000": two cores' worth), at any level up from ours.
    std::istringstream groups(read_file("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        for (std::string path = line.substr(3); !path.empty();) {
            std::istringstream max(read_file("/sys/fs/cgroup" + path + "/cpu.max"));
            std::string quota;
            long long period = 0;
            if (max >> quota >> period && quota != "max" && period > 0) {
                const long long q = std::atoll(quota.c_str());
                const auto allowed =
                    static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
                cores = cores == 0 ? allowed : std::min(cores, allowed);
            }
            const std::size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "" : path.substr(0, slash);
        }
    }
    if (cores > 0) {
        return cores;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned long open_files_limit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) {
        return 1024;
    }
    if (r.rlim_cur < r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            r = raised;
        }
    }
    return r.rlim_cur == RLIM_INFINITY ? 1UL << 20 : static_cast<unsigned long>(r.rlim_cur);
}

void settle_standard_descriptors()
{
    // A checker started with SIGCHLD ignored would never see its runs end
    // (the kernel reaps them at once): the children's end is its to wait for.
    std::signal(SIGCHLD, SIG_DFL);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

bool output_reader_gone()
{
    pollfd out{1, 0, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

bool colour_terminal()
{
    const char* term = std::getenv("TERM");
    return isatty(1) != 0 && (term == nullptr || std::string(term) != "dumb");
}

bool error_terminal()
{
    return isatty(2) != 0;
}

std::string own_path(const char* argv0)
{
    std::error_code e;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", e);
    return e ? std::filesystem::absolute(argv0).string() : p.string();
}

std::string utc_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::array<char, 32> s{};
    std::strftime(s.data(), s.size(), "%Y-%m-%d %H:%M UTC", &utc);
    return s.data();
}
