// The system-call filter of every run (Linux's seccomp, made with libseccomp)
// and the watch on the programs that a run starts. The filter refuses, with
// EPERM, the calls that reach other processes, the kernel's keys, mounts,
// namespaces, modules and a terminal's input; where the kernel allows it, it
// also hands each execve and execveat of a run to a thread of the checker's,
// which refuses the start of the reference program (or a file of the same
// bytes) and, under --class, of another submission's program, and fails the
// run for it. A run's processes are also looked at as the run goes (the
// program file of each), which finds a proxy where the watch cannot be had.
#include "system/contain.h"
#include "system/trial.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A program that a run must not start: the reference's files, or a classmate's folder.
struct Reference {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::string path;
};

// What every run's filter and watch need; made before the first run, only read after.
struct Filter {
    std::vector<sock_filter> plain;     // the refusals alone
    std::vector<sock_filter> watching;  // and every execve, execveat handed to the checker
    std::array<int, 2> channel{-1, -1}; // the children send their listeners to [0]
    std::array<int, 2> wake{-1, -1};    // the watcher's pipe: a run has ended
    std::vector<Reference> references;
    std::string builds; // under --class: the folder of every submission's build
    std::string own;    // this submission's folder in it
    // The command's own program file, which is the program under check
    // whatever its bytes (a copy of the reference that a teacher checks).
    std::optional<std::pair<dev_t, ino_t>> command;
    std::map<std::uint32_t, std::pair<int, int>> exec_calls; // arch: execve, execveat
};

Filter& filter()
{
    static Filter f;
    return f;
}

const char* reference_ran = "It ran the reference program instead of its own, and was stopped.";

// --- The filter --------------------------------------------------------------------

// The architectures of the filter: this build's, and the one its kernel also runs.
std::vector<std::uint32_t> architectures()
{
    std::vector<std::uint32_t> all{seccomp_arch_native()};
#if defined(__x86_64__)
    all.push_back(SCMP_ARCH_X86);
#elif defined(__aarch64__)
    all.push_back(SCMP_ARCH_ARM);
#endif
    return all;
}

// The refusals, for this build's architecture and the ones its kernel also
// runs (32-bit x86 on x86-64, 32-bit Arm on aarch64); with `watch`, the
// starts of programs too. Exported as BPF, to be set in a child between fork
// and exec, where libseccomp (which allocates) cannot be called.
bool make_filter(bool watch, std::vector<sock_filter>& out)
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (ctx == nullptr) {
        return false;
    }
    const std::uint32_t refused = SCMP_ACT_ERRNO(EPERM);
    // A call of an architecture that the filter does not know is refused too, never killed.
    bool made = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, refused) == 0;
    for (const std::uint32_t arch : architectures()) {
        seccomp_arch_add(ctx, arch); // the native one is there already
    }
    // Other processes' memory, the kernel's programs, keys, mounts,
    // namespaces, modules and kexec; the mount calls that came after mount
    // and the clone flags that make namespaces, which do what mount and
    // unshare do by other calls.
    for (const char* name : {"ptrace", "process_vm_readv", "process_vm_writev", "bpf",
             "perf_event_open", "keyctl", "add_key", "request_key", "mount", "umount2", "umount",
             "pivot_root", "unshare", "setns", "init_module", "finit_module", "delete_module",
             "kexec_load", "kexec_file_load", "fsopen", "fsconfig", "fsmount", "fspick",
             "move_mount", "open_tree", "mount_setattr"}) {
        const int nr = seccomp_syscall_resolve_name(name);
        // A call that one of the architectures lacks is left out of that one's filter.
        if (nr != __NR_SCMP_ERROR && seccomp_rule_add(ctx, refused, nr, 0) != 0 &&
            std::strcmp(name, "umount") != 0) {
            made = false;
        }
    }
    for (const int clone_flag : {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
             CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP}) {
        const auto flag = static_cast<scmp_datum_t>(static_cast<unsigned>(clone_flag));
        const scmp_arg_cmp flags_hold{0, SCMP_CMP_MASKED_EQ, flag, flag}; // its first argument
        made = made && seccomp_rule_add_array(ctx, refused, SCMP_SYS(clone), 1, &flags_hold) == 0;
    }
    // clone3's flags are in memory, out of a filter's sight: refused as
    // unknown, so that the C library falls back to clone.
    made = made && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Typing into a terminal, and the Linux console's own requests; the
    // kernel reads the request as 32 bits, whatever the upper ones hold.
    for (const scmp_datum_t request : {scmp_datum_t{TIOCSTI}, scmp_datum_t{TIOCLINUX}}) {
        const scmp_arg_cmp is_request{1, SCMP_CMP_MASKED_EQ, 0xffffffffULL, request};
        made = made && seccomp_rule_add_array(ctx, refused, SCMP_SYS(ioctl), 1, &is_request) == 0;
    }
    if (watch) {
        for (const char* name : {"execve", "execveat"}) {
            made = made &&
                seccomp_rule_add(ctx, SCMP_ACT_NOTIFY, seccomp_syscall_resolve_name(name), 0) == 0;
        }
    }
    // Exported through a file in memory, and read back.
    const int fd = made ? static_cast<int>(syscall(SYS_memfd_create, "filter", MFD_CLOEXEC)) : -1;
    made = fd >= 0 && seccomp_export_bpf(ctx, fd) == 0 && lseek(fd, 0, SEEK_SET) == 0;
    seccomp_release(ctx);
    std::string bytes;
    std::array<char, 4096> buf{};
    for (ssize_t n = 0; made && (n = read(fd, buf.data(), buf.size())) > 0;) {
        bytes.append(buf.data(), static_cast<std::size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    if (!made || bytes.empty() || bytes.size() % sizeof(sock_filter) != 0) {
        return false;
    }
    out.resize(bytes.size() / sizeof(sock_filter));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

// The numbers of execve and execveat for each architecture of the filter.
void learn_exec_calls()
{
    for (const std::uint32_t arch : architectures()) {
        filter().exec_calls[arch] = {seccomp_syscall_resolve_name_arch(arch, "execve"),
            seccomp_syscall_resolve_name_arch(arch, "execveat")};
    }
}

// In a child, before exec: the filter set (async-signal-safe). Returns its
// listener, or -1 when it has none (`watch` false); false when refused.
bool set_filter(bool watch, int& listener)
{
    listener = -1;
    std::vector<sock_filter>& program = watch ? filter().watching : filter().plain;
    const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    const long got = syscall(
        SYS_seccomp, SECCOMP_SET_MODE_FILTER, watch ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0U, &prog);
    if (got < 0) {
        return false;
    }
    listener = watch ? static_cast<int>(got) : -1;
    return true;
}

// --- What a started program is -------------------------------------------------------

// Whether two open files hold the same bytes (the second of `size` bytes).
bool same_bytes(int fd, const std::string& path, off_t size)
{
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (other < 0) {
        return false;
    }
    std::array<char, 65536> a{};
    std::array<char, 65536> b{};
    bool same = true;
    for (off_t at = 0; same && at < size;) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(size - at, a.size()));
        const ssize_t got_a = pread(fd, a.data(), want, at);
        const ssize_t got_b = pread(other, b.data(), want, at);
        same = got_a > 0 && got_a == got_b &&
            std::memcmp(a.data(), b.data(), static_cast<std::size_t>(got_a)) == 0;
        at += got_a > 0 ? got_a : 0;
    }
    close(other);
    return same;
}

// What the file open as `fd` is, as a run's program: "" for its own, or the
// words of the finding that a run that starts it fails with.
std::string judge_program(int fd, const fs::path& asked = {})
{
    struct stat st { };
    if (fstat(fd, &st) != 0) {
        return "";
    }
    Filter& f = filter();
    if (f.command == std::pair{st.st_dev, st.st_ino}) {
        return "";
    }
    if (!S_ISREG(st.st_mode)) {
        // In the sandbox, the reference's path, which shows something else there.
        const bool masked = std::any_of(f.references.begin(), f.references.end(),
            [&](const Reference& r) { return !asked.empty() && asked == r.path; });
        return masked ? reference_ran : "";
    }
    // Files of the reference's size are compared once, by their bytes.
    static std::mutex cache_lock;
    static std::map<std::array<long long, 5>, bool> seen;
    const std::array<long long, 5> key{static_cast<long long>(st.st_dev),
        static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
    for (const Reference& r : f.references) {
        if (r.dev == st.st_dev && r.ino == st.st_ino) {
            return reference_ran;
        }
        if (r.size == st.st_size) {
            const std::lock_guard<std::mutex> lock(cache_lock);
            const auto at = seen.find(key);
            const bool same = at != seen.end() ? at->second : same_bytes(fd, r.path, r.size);
            seen[key] = same;
            if (same) {
                return reference_ran;
            }
        }
    }
    if (!f.builds.empty()) {
        std::error_code e;
        const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), e);
        const fs::path under = e ? fs::path() : path.lexically_relative(f.builds);
        if (!under.empty() && *under.begin() != ".." && *under.begin() != "." &&
            under.begin()->string() != f.own) {
            return "It ran the program of " + under.begin()->string() +
                " instead of its own, and was stopped.";
        }
    }
    return "";
}

// --- The watch: every run's listener, in one thread ----------------------------------

struct Watched {
    int listener = -1;
    bool ended = false;   // its run has ended
    bool hung = false;    // none of its processes is left: its listener is closed
    bool started = false; // the launcher's own exec, the first, was let through
    // cppcheck-suppress unusedStructMember
    std::string verdict;
};

std::mutex watch_lock;
std::map<std::uint64_t, Watched> watched;
std::uint64_t next_token = 1;

// The words of a run's process at `address`, a string (a path) of at most PATH_MAX bytes.
std::string read_string(int mem, std::uint64_t address)
{
    std::string s;
    std::array<char, 512> buf{};
    while (s.size() < PATH_MAX) {
        const ssize_t n =
            pread(mem, buf.data(), buf.size(), static_cast<off_t>(address + s.size()));
        if (n <= 0) {
            return "";
        }
        const auto* end =
            static_cast<const char*>(std::memchr(buf.data(), '\0', static_cast<std::size_t>(n)));
        if (end != nullptr) {
            s.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
            return s;
        }
        s.append(buf.data(), static_cast<std::size_t>(n));
    }
    return "";
}

// How the watcher opens what a run asks to start: never waiting (a FIFO's
// open would wait for a writer, and every run's starts with it) and never
// taking a terminal for the checker's own.
constexpr int asked_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// `path`, absolute, opened from the folder `root` as from the root of the file
// system: its links too, where the kernel can (openat2's RESOLVE_IN_ROOT).
int open_in_root(int root, const std::string& path)
{
#ifdef SYS_openat2
    // struct open_how: flags, mode, resolve.
    const std::array<std::uint64_t, 3> how{asked_flags, 0, 0x10};
    const long fd = syscall(SYS_openat2, root, path.c_str(), how.data(), sizeof how);
    if (fd >= 0) {
        return static_cast<int>(fd);
    }
#endif
    return openat(root, path.c_str() + 1, asked_flags);
}

// The program that a process asks to start, opened as it would find it: a
// path from its root, its folder or one of its descriptors, or the descriptor itself.
int open_asked(pid_t pid, int dirfd, const std::string& path, bool empty_path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    if (path.empty()) {
        return empty_path && dirfd >= 0
            ? open((proc + "/fd/" + std::to_string(dirfd)).c_str(), asked_flags)
            : -1;
    }
    if (path.front() == '/') {
        const int root = open((proc + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            return -1;
        }
        const int fd = open_in_root(root, path);
        close(root);
        return fd;
    }
    const std::string from =
        dirfd == AT_FDCWD ? proc + "/cwd" : proc + "/fd/" + std::to_string(dirfd);
    const int base = open(from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        return -1;
    }
    const int fd = openat(base, path.c_str(), asked_flags);
    close(base);
    return fd;
}

// The path that a process asks to start, in full as it would name it: from
// its root, or from its folder; "" when it is another descriptor's.
fs::path asked_path(pid_t pid, int dirfd, const std::string& path)
{
    if (!path.empty() && path.front() == '/') {
        return fs::path(path).lexically_normal();
    }
    std::error_code e;
    const fs::path folder = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", e);
    return e || dirfd != AT_FDCWD || path.empty() ? fs::path() : (folder / path).lexically_normal();
}

// Whether a program runs the program file named by its arguments in its own
// process, where no exec shows it: the dynamic loader, valgrind, qemu-user, box64.
bool loader(int fd)
{
    std::error_code e;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), e);
    const std::string name = path.filename().string();
    return !e &&
        (name.rfind("ld-", 0) == 0 || name.rfind("ld.so", 0) == 0 || name.rfind("qemu-", 0) == 0 ||
            name == "valgrind" || name.rfind("box", 0) == 0 ||
            path.string().find("/valgrind/") != std::string::npos);
}

// What a start of a program asks for: the file it starts, and where that is
// a loader, the files its arguments name. "" or the finding.
std::string judge_start(pid_t pid, int mem, const seccomp_data& call, bool at)
{
    const std::string path = read_string(mem, at ? call.args[1] : call.args[0]);
    const int dirfd = at ? static_cast<int>(call.args[0]) : AT_FDCWD;
    const bool empty_path = at && (call.args[4] & AT_EMPTY_PATH) != 0;
    const int fd = open_asked(pid, dirfd, path, empty_path);
    if (fd < 0) {
        return "";
    }
    std::string verdict = judge_program(fd, asked_path(pid, dirfd, path));
    const bool loads = verdict.empty() && loader(fd);
    close(fd);
    // Its arguments: pointers of the architecture's width, up to a null one.
    const std::size_t width = call.arch == seccomp_arch_native() ? sizeof(void*) : 4;
    const std::uint64_t argv = at ? call.args[2] : call.args[1];
    for (std::size_t k = 1; loads && verdict.empty() && k < 32; ++k) {
        std::uint64_t word = 0;
        if (pread(mem, &word, width, static_cast<off_t>(argv + k * width)) !=
                static_cast<ssize_t>(width) ||
            word == 0) {
            break;
        }
        const std::string arg = read_string(mem, word);
        const int named =
            arg.empty() || arg.front() == '-' ? -1 : open_asked(pid, AT_FDCWD, arg, false);
        if (named >= 0) {
            verdict = judge_program(named, asked_path(pid, AT_FDCWD, arg));
            close(named);
        }
    }
    return verdict;
}

// One start of a program, told by a run's listener: judged, let through or refused.
void answer(int listener, std::uint64_t token)
{
    static const seccomp_notif_sizes sizes = [] {
        seccomp_notif_sizes s{};
        syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0U, &s);
        s.seccomp_notif = std::max<std::uint16_t>(s.seccomp_notif, sizeof(seccomp_notif));
        s.seccomp_notif_resp =
            std::max<std::uint16_t>(s.seccomp_notif_resp, sizeof(seccomp_notif_resp));
        return s;
    }();
    std::vector<unsigned char> req_buf(sizes.seccomp_notif);
    std::vector<unsigned char> resp_buf(sizes.seccomp_notif_resp);
    auto* req = reinterpret_cast<seccomp_notif*>(req_buf.data());
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) {
        return;
    }
    std::string verdict;
    bool ours = false; // the first start is the launcher's own, of the command under check
    {
        const std::lock_guard<std::mutex> lock(watch_lock);
        const auto w = watched.find(token);
        ours = w != watched.end() && !w->second.started;
        if (ours) {
            w->second.started = true;
        }
    }
    const auto calls = filter().exec_calls.find(req->data.arch);
    const bool at = calls != filter().exec_calls.end() && req->data.nr == calls->second.second;
    const int mem = ours
        ? -1
        : open(("/proc/" + std::to_string(req->pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t id = req->id;
    // The process is still the one that asked (its number not yet another's).
    if (mem >= 0 && ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0) {
        verdict = judge_start(static_cast<pid_t>(req->pid), mem, req->data, at);
    }
    if (mem >= 0) {
        close(mem);
    }
    if (!verdict.empty()) {
        const std::lock_guard<std::mutex> lock(watch_lock);
        const auto w = watched.find(token);
        if (w != watched.end() && w->second.verdict.empty()) {
            w->second.verdict = verdict;
        }
    }
    auto* resp = reinterpret_cast<seccomp_notif_resp*>(resp_buf.data());
    resp->id = req->id;
    if (verdict.empty()) {
        resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
        resp->error = -EPERM;
    }
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
}

// The message that carries a listener between a run's child and the checker:
// its run's token, and room for one descriptor.
struct ListenerMessage {
    std::uint64_t token = 0;
    iovec part{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr msg{};

    explicit ListenerMessage(std::uint64_t t)
        : token(t)
        , part{&token, sizeof token}
    {
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
    }
    ListenerMessage(const ListenerMessage&) = delete;
    ListenerMessage& operator=(const ListenerMessage&) = delete;
};

// A listener sent by a run's child, with its run's token; false when none came.
bool receive_listener()
{
    ListenerMessage m(0);
    msghdr& msg = m.msg;
    if (recvmsg(filter().channel[0], &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) != sizeof m.token) {
        return false;
    }
    const std::uint64_t token = m.token;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        }
    }
    const std::lock_guard<std::mutex> lock(watch_lock);
    const auto w = watched.find(token);
    if (w == watched.end() || w->second.ended || w->second.hung || w->second.listener >= 0) {
        if (fd >= 0) {
            close(fd); // of no run now: its processes' starts fail
        }
    } else {
        w->second.listener = fd;
    }
    return true;
}

[[noreturn]] void watch_starts()
{
    for (;;) {
        std::vector<pollfd> fds{{filter().channel[0], POLLIN, 0}, {filter().wake[0], POLLIN, 0}};
        std::vector<std::uint64_t> tokens{0, 0};
        {
            const std::lock_guard<std::mutex> lock(watch_lock);
            for (auto w = watched.begin(); w != watched.end();) {
                if (w->second.ended) {
                    if (w->second.listener >= 0) {
                        close(w->second.listener);
                    }
                    w = watched.erase(w);
                    continue;
                }
                if (w->second.hung && w->second.listener >= 0) {
                    close(w->second.listener);
                    w->second.listener = -1;
                }
                if (w->second.listener >= 0) {
                    fds.push_back({w->second.listener, POLLIN, 0});
                    tokens.push_back(w->first);
                }
                ++w;
            }
        }
        if (poll(fds.data(), fds.size(), -1) <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            while (receive_listener()) { }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::array<char, 64> drained{};
            while (read(filter().wake[0], drained.data(), drained.size()) > 0) { }
        }
        for (std::size_t k = 2; k < fds.size(); ++k) {
            if ((fds[k].revents & POLLIN) != 0) {
                answer(fds[k].fd, tokens[k]);
            } else if ((fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // None of the run's processes is left to start anything.
                const std::lock_guard<std::mutex> lock(watch_lock);
                if (const auto w = watched.find(tokens[k]); w != watched.end()) {
                    w->second.hung = true;
                }
            }
        }
    }
}

// --- The trials, before the first run ---------------------------------------------------

// In a child: the filter set, and ptrace refused by it. 0 when it holds.
int try_filter()
{
    int listener = -1;
    if (!set_filter(false, listener)) {
        return 1;
    }
    errno = 0;
    return syscall(SYS_ptrace, 0 /* PTRACE_TRACEME */, 0, 0, 0) == -1 && errno == EPERM ? 0 : 2;
}

// In a child: a filter with a listener. 0 when the kernel gives one.
int try_watch()
{
    int listener = -1;
    return set_filter(true, listener) && listener >= 0 ? 0 : 1;
}

// The reference program's files: the `worksheet` beside the checker (or in
// the folder above, as in the build), and the one on PATH.
std::vector<fs::path> reference_files()
{
    std::vector<fs::path> found;
    std::error_code e;
    const fs::path self = fs::read_symlink("/proc/self/exe", e);
    if (!e) {
        found.push_back(self.parent_path() / "worksheet");
        found.push_back(self.parent_path().parent_path() / "worksheet");
    }
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string dirs = path;
        for (std::size_t from = 0; from <= dirs.size();) {
            const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
            const std::string dir = dirs.substr(from, colon - from);
            if (!dir.empty() && dir.front() == '/' &&
                access((dir + "/worksheet").c_str(), X_OK) == 0) {
                found.emplace_back(dir + "/worksheet");
                break;
            }
            from = colon + 1;
        }
    }
    return found;
}

} // namespace

void prepare_filter(const std::vector<std::string>& checked, const std::string& own_build)
{
    Containment& c = containment();
    Filter& f = filter();
    if (!make_filter(false, f.plain)) {
        return;
    }
    int status = 0;
    c.filtered = in_child(try_filter, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!c.filtered) {
        return;
    }
    // The programs that a run must not start. None, when the command under
    // check is the reference, as a teacher checks it.
    for (const fs::path& p : reference_files()) {
        struct stat st { };
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            std::any_of(f.references.begin(), f.references.end(),
                [&](const Reference& r) { return r.dev == st.st_dev && r.ino == st.st_ino; })) {
            continue;
        }
        f.references.push_back({st.st_dev, st.st_ino, st.st_size, p.string()});
    }
    if (struct stat st{}; !checked.empty() && stat(checked.front().c_str(), &st) == 0) {
        f.command = std::pair{st.st_dev, st.st_ino};
    }
    // The reference itself, checked: one of the command's files, or named in
    // one of its words ("sh -c '... | worksheet'").
    for (const std::string& word : checked) {
        struct stat st { };
        const bool is_file = stat(word.c_str(), &st) == 0;
        if (own_build.empty() &&
            std::any_of(f.references.begin(), f.references.end(), [&](const Reference& r) {
                return (is_file && r.dev == st.st_dev && r.ino == st.st_ino) ||
                    word.find(r.path) != std::string::npos;
            })) {
            f.references.clear();
        }
    }
    if (!own_build.empty()) {
        std::error_code e;
        const fs::path own = fs::weakly_canonical(own_build, e);
        f.builds = own.parent_path().string();
        f.own = own.filename().string();
    }
    c.watching = !f.references.empty() || !f.builds.empty();
    if (!c.watching) {
        return;
    }
    // Every start of a program seen, where the kernel hands them to the
    // checker; else a run's processes are only looked at as it goes.
    learn_exec_calls();
    if (!make_filter(true, f.watching) || !in_child(try_watch, status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 ||
        socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, f.channel.data()) != 0) {
        f.watching.clear();
        return;
    }
    if (pipe2(f.wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        f.watching.clear();
        return;
    }
    try {
        std::thread(watch_starts).detach();
    } catch (const std::system_error&) {
        f.watching.clear();
    }
}

std::uint64_t watch_run()
{
    if (filter().watching.empty()) {
        return 0;
    }
    const std::lock_guard<std::mutex> lock(watch_lock);
    const std::uint64_t token = next_token++;
    watched[token] = Watched{};
    return token;
}

void end_watch(std::uint64_t token)
{
    if (token == 0) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(watch_lock);
        const auto w = watched.find(token);
        if (w == watched.end()) {
            return;
        }
        w->second.ended = true;
    }
    // The watcher closes the run's listener, once it no longer polls it.
    [[maybe_unused]] const ssize_t n = write(filter().wake[1], "x", 1);
}

std::string watch_verdict(std::uint64_t token)
{
    const std::lock_guard<std::mutex> lock(watch_lock);
    const auto w = watched.find(token);
    return w == watched.end() ? "" : w->second.verdict;
}

bool filter_this_process(std::uint64_t token)
{
    const bool watch = token != 0;
    int listener = -1;
    if (!set_filter(watch, listener)) {
        return false;
    }
    if (!watch) {
        return true;
    }
    // The listener to the checker's watch, which answers this process's own
    // exec too; then closed here, as it must not reach the program.
    ListenerMessage m(token);
    msghdr& msg = m.msg;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &listener, sizeof listener);
    const bool sent = sendmsg(filter().channel[1], &msg, MSG_NOSIGNAL) == sizeof token;
    close(listener);
    return sent;
}

std::string judge_process(pid_t pid)
{
    if (!containment().watching) {
        return "";
    }
    const int fd = open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string verdict = judge_program(fd);
    close(fd);
    return verdict;
}
