// Writing a file whole: to a temporary name beside it, then renamed over it.
#include "system/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int process_number()
{
    return _getpid();
}
int open_new(const std::string& p)
{
    // Binary mode keeps each newline as one byte, so the file holds exactly the bytes given.
    // Exclusive creation fails with EEXIST when the name is taken.
    return _open(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, 0666);
}
long long write_some(int fd, const char* data, std::size_t n)
{
    return static_cast<long long>(_write(fd, data, static_cast<unsigned>(n)));
}
int close_file(int fd)
{
    return _close(fd);
}
#else
int process_number()
{
    return static_cast<int>(getpid());
}
int open_new(const std::string& p)
{
    // O_CLOEXEC keeps the descriptor out of programs the checker execs while the file is open.
    return open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long long write_some(int fd, const char* data, std::size_t n)
{
    return static_cast<long long>(write(fd, data, n));
}
int close_file(int fd)
{
    return close(fd);
}
#endif

// A new file beside `path`, open for writing, under a name of its own
// (`temporary`); -1 (errno set) when none could be made.
int open_temporary(const std::filesystem::path& target, std::string& temporary)
{
    // Shared by all threads, so two writers in one process draw different numbers; the process
    // number separates processes.
    static std::atomic<unsigned> made{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For out/report.txt in process 42, the first name is out/.report.txt.42-0.tmp. Staying in
        // the target's folder lets the later rename work within one file system.
        temporary = (target.parent_path() /
            ("." + target.filename().string() + "." + std::to_string(process_number()) + "-" +
                std::to_string(made++) + ".tmp"))
                        .string();
        fd = open_new(temporary);
        // Only a taken name merits another number; other errors, such as a missing folder, would
        // just repeat.
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return fd;
}

} // namespace

bool write_whole(const std::string& path, const std::string& text, std::string& why)
{
    const std::filesystem::path target(path);
    std::string temporary;
    const int fd = open_temporary(target, temporary);
    if (fd < 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // A write may take fewer bytes than asked: of 10, if 6 go, the next starts at offset 6. Empty
    // text skips the loop and gives an empty file.
    while (done < text.size()) {
        const long long n = write_some(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Kept now because closing may overwrite errno.
    const int saved = errno;
    const bool closed = close_file(fd) == 0;
    std::error_code e;
    // Closing can report a late write error, so it must succeed before the target is replaced.
    if (done < text.size() || !closed) {
        why = "cannot write " + path + ": " + std::strerror(done < text.size() ? saved : errno);
    } else {
        std::filesystem::rename(temporary, target, e);
        if (!e) {
            return true;
        }
        why = "cannot write " + path + ": " + e.message();
    }
    // Reuses `e`, since `why` already holds the first failure.
    std::filesystem::remove(temporary, e);
    return false;
}

bool can_write(const std::string& path, std::string& why)
{
    std::string temporary;
    // `path` itself is neither opened nor changed.
    const int fd = open_temporary(std::filesystem::path(path), temporary);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    close_file(fd);
    std::error_code e;
    std::filesystem::remove(temporary, e);
    return true;
}
