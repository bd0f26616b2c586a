// The build step, run by the same runner as the checks, as a run of the
// submission's: in a session of its own, with its limits, its environment and
// its sandbox, ended at its timeout, its output kept.
#include "system/build.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A folder and everything in it, whatever modes a build gave what it left
// there; never through a symbolic link.
void remove_everything(const fs::path& path)
{
    std::error_code e;
    if (fs::is_directory(fs::symlink_status(path, e))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, e);
        for (const fs::directory_entry& d : fs::directory_iterator(path, e)) {
            remove_everything(d.path());
        }
    }
    fs::remove(path, e);
}

// A build's own HOME and temporary folder, inside its folder (the one place
// that it may write): the first of .home, .home-1, ... that is not there
// (a submission may hold one), removed with this.
class BuildHome {
public:
    explicit BuildHome(const fs::path& folder)
    {
        std::error_code e;
        for (int n = 0; n < 100 && path_.empty(); ++n) {
            fs::path p = folder / (n == 0 ? ".home" : ".home-" + std::to_string(n));
            if (fs::create_directory(p, e) && !e) {
                path_ = p;
            } else if (e) {
                break;
            }
        }
    }
    BuildHome(const BuildHome&) = delete;
    BuildHome& operator=(const BuildHome&) = delete;
    ~BuildHome()
    {
        if (!path_.empty()) {
            remove_everything(path_);
        }
    }
    [[nodiscard]] std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Where a tool installed in the teacher's home keeps what it runs, which the
// build's own HOME would hide: rustup's toolchains (its proxy is the rustc on
// PATH), as the teacher's environment names them, or where they are by
// default. Read, never written.
std::vector<std::string> tools_in_home()
{
    std::vector<std::string> vars;
    for (const char* name : {"RUSTUP_HOME", "RUSTUP_TOOLCHAIN"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            vars.push_back(std::string(name) + "=" + value);
        }
    }
    std::error_code e;
    const char* home = std::getenv(windows_host ? "USERPROFILE" : "HOME");
    if (std::getenv("RUSTUP_HOME") == nullptr && home != nullptr && *home != '\0' &&
        fs::is_directory(fs::path(home) / ".rustup", e)) {
        vars.push_back("RUSTUP_HOME=" + (fs::path(home) / ".rustup").string());
    }
    return vars;
}

} // namespace

Observation run_build(const Command& command, const std::string& folder,
    std::vector<std::string> env, Millis timeout, std::size_t output_limit)
{
    std::error_code e;
    const fs::path dir = folder.empty() ? fs::current_path(e) : fs::path(folder);
    const BuildHome home(dir);
    if (home.path().empty()) {
        Observation seen;
        seen.setup_error = "could not make a folder for its HOME in " + dir.string();
        return seen;
    }
    // Its caches and temporary files there, before the build's own variables.
    std::vector<std::string> vars = tools_in_home();
    for (const char* name : {"HOME", "TMPDIR", "TMP", "TEMP"}) {
        vars.push_back(std::string(name) + "=" + home.path());
    }
    for (std::string& var : env) {
        if (const std::size_t at = var.find("{home}"); at != std::string::npos) {
            var.replace(at, 6, home.path());
        }
        vars.push_back(var);
    }
    Setup setup;
    setup.folder = dir.string();
    setup.merged = true;
    setup.environment = vars;
    setup.timeout = timeout;
    setup.cap = timeout;
    setup.output_limit = output_limit;
    return run(command, setup);
}

std::string build(const std::string& command, Millis timeout, std::string& log)
{
    std::string why;
#ifdef _WIN32
    const Command shell{find_program("cmd.exe", why), {"cmd", "/c", command}};
#else
    // Standard error into standard output, so that the log keeps their order.
    const Command shell{"/bin/sh", {"/bin/sh", "-c", "exec 2>&1\n" + command}};
#endif
    const std::string what = "the build (" + command + ")";
    if (shell.path.empty()) {
        return what + " could not be started: " + why;
    }
    constexpr std::size_t log_limit = std::size_t{1} << 20;
    const Observation seen = run_build(shell, "", {}, timeout, log_limit);
    log = seen.out + seen.err;
    return outcome(what, seen, timeout, log_limit);
}

std::string outcome(
    const std::string& what, const Observation& seen, Millis timeout, std::size_t output_limit)
{
    if (!seen.setup_error.empty()) {
        return what + " could not be started: " + seen.setup_error;
    }
    if (seen.timed_out) {
        return what + " did not end within " + std::to_string(timeout.count() / 1000) + " s";
    }
    if (seen.flooded) {
        return what + " wrote more than " + std::to_string(output_limit >> 20) +
            " MiB of output and was stopped";
    }
    if (!seen.limit.empty()) {
        return what + " was stopped: " + seen.limit;
    }
    if (seen.left > 0 && seen.left_exact) {
        std::string left = what + " left " +
            (seen.left == 1 ? "a process" : std::to_string(seen.left) + " processes") + " running";
        left.append(seen.left_programs.empty() ? "" : ": ");
        for (std::size_t i = 0; i < seen.left_programs.size() && i < 3; ++i) {
            left.append(i == 0                               ? ""
                        : i + 1 == seen.left_programs.size() ? " and "
                                                             : ", ")
                .append(seen.left_programs[i]);
        }
        if (seen.left_programs.size() > 3) {
            left.append(" and others");
        }
        return left.append(seen.left == 1 ? "; the checker ended it" : "; the checker ended them");
    }
    if (seen.signal != 0) {
        return what + " was ended by " + signal_name(seen.signal);
    }
    if (!seen.exited || seen.status != 0) {
        return what + " failed: it exited with status " + std::to_string(seen.status);
    }
    return "";
}

std::vector<std::string> build_words(const std::vector<std::string>& words)
{
#ifdef _WIN32
    // Quoted where a word holds white space, a quote or a character that cmd
    // reads as its own (but %NAME%, which cmd replaces inside quotes too); a
    // quote inside one, and the backslashes before it, as the C runtime reads
    // them back.
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) {
            line.push_back(' ');
        }
        if (!w.empty() && w.find_first_of(" \t\"&|<>^(),;=") == std::string::npos) {
            line.append(w);
            continue;
        }
        line.push_back('"');
        std::size_t backslashes = 0;
        for (const char c : w) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line.push_back(c);
        }
        line.append(backslashes * 2, '\\').push_back('"');
    }
    return {"cmd", "/c", line};
#else
    return words;
#endif
}
