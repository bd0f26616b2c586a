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

bool write_whole(const std::string& path, const std::string& text, std::string& why)
{
    static std::atomic<unsigned> made{0};
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.parent_path();
#ifdef _WIN32
    const int pid = _getpid();
    const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
    const auto open_file = [&](const std::string& p) { return _open(p.c_str(), flags, 0666); };
    const auto write_file = [](int fd, const char* data, std::size_t n) {
        return static_cast<long long>(_write(fd, data, static_cast<unsigned>(n)));
    };
    const auto close_file = [](int fd) { return _close(fd); };
#else
    const int pid = static_cast<int>(getpid());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const auto open_file = [&](const std::string& p) { return open(p.c_str(), flags, 0666); };
    const auto write_file = [](int fd, const char* data, std::size_t n) {
        return static_cast<long long>(write(fd, data, n));
    };
    const auto close_file = [](int fd) { return close(fd); };
#endif
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (folder /
            ("." + target.filename().string() + "." + std::to_string(pid) + "-" +
                std::to_string(made++) + ".tmp"))
                        .string();
        fd = open_file(temporary);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const long long n = write_file(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const int saved = errno;
    const bool closed = close_file(fd) == 0;
    std::error_code e;
    if (done < text.size() || !closed) {
        why = "cannot write " + path + ": " + std::strerror(done < text.size() ? saved : errno);
    } else {
        std::filesystem::rename(temporary, target, e);
        if (!e) {
            return true;
        }
        why = "cannot write " + path + ": " + e.message();
    }
    std::filesystem::remove(temporary, e);
    return false;
}

bool folder_writable(const std::string& folder)
{
#ifdef _WIN32
    static_cast<void>(folder);
    return true;
#else
    return access(folder.c_str(), W_OK) == 0;
#endif
}
