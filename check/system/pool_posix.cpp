// The pool of workers on POSIX systems: a named pipe, made by the class in
// its OUT/build, whose bytes are the tokens. A check is handed its name (and
// the class's process number) in a variable, since no descriptor but 0 to 2
// reaches a program that the checker starts, a check of its own included.
// Each end is opened for reading and writing, so that no read ever sees the
// pipe's end and no write fails for want of a reader; a check learns that
// its class has gone from its parent, which is then another.
#include "system/pool.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* variable = "WORKSHEET_CHECK_POOL";

int pool_fd = -1;              // the pipe, the class's or a check's
std::string pool_name;         // the class's, to remove
pid_t owner = 0;               // a check's: the class that made its pool
std::atomic<bool> gone{false}; // a check's: the class has ended

} // namespace

std::string open_pool(const std::string& folder, unsigned tokens)
{
    pool_name = folder + "/.pool"; // no submission's folder begins with '.'
    unlink(pool_name.c_str());
    if (mkfifo(pool_name.c_str(), 0600) != 0) {
        pool_name.clear();
        return "";
    }
    pool_fd = open(pool_name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const std::string bytes(tokens, '+');
    if (pool_fd < 0 || write(pool_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(tokens)) {
        close_pool();
        return "";
    }
    std::string var = variable;
    return var.append("=").append(std::to_string(getpid())).append(":").append(pool_name);
}

void close_pool()
{
    if (pool_fd >= 0) {
        close(pool_fd);
        pool_fd = -1;
    }
    if (!pool_name.empty()) {
        unlink(pool_name.c_str());
        pool_name.clear();
    }
}

void join_pool()
{
    const char* given = std::getenv(variable);
    if (given == nullptr) {
        return;
    }
    const std::string value = given;
    unsetenv(variable);
    const std::size_t colon = value.find(':');
    char* end = nullptr;
    const long pid = std::strtol(value.c_str(), &end, 10);
    if (colon == std::string::npos || end != value.c_str() + colon || pid <= 1 ||
        pid != static_cast<long>(getppid())) {
        return; // not the class's that started this check
    }
    const std::string name = value.substr(colon + 1);
    struct stat st { };
    if (lstat(name.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
        return;
    }
    pool_fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    owner = static_cast<pid_t>(pid);
}

bool pooled()
{
    return pool_fd >= 0 && owner != 0;
}

bool take_token(const std::function<bool()>& wanted)
{
    if (!pooled()) {
        return true;
    }
    while (wanted() && !gone) {
        char token = 0;
        const ssize_t n = read(pool_fd, &token, 1);
        if (n == 1) {
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        if (getppid() != owner) {
            gone = true; // the class ended, and this check is another's child now
            break;
        }
        pollfd ready{pool_fd, POLLIN, 0};
        poll(&ready, 1, 100); // then what is wanted, and the class, are seen again
    }
    return false;
}

void give_token()
{
    if (!pooled()) {
        return;
    }
    const char token = '+';
    while (write(pool_fd, &token, 1) < 0 && errno == EINTR) { }
}

unsigned long long available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        unsigned long long kib = 0;
        if (key == "MemAvailable:" && meminfo >> kib) {
            return kib * 1024;
        }
        meminfo.ignore(256, '\n');
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0
        ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size)
        : 0;
}
