// The build step, run by the same runner as the checks: in a process group of
// its own, ended at its timeout, its output kept.
#include "system/build.h"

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
    Setup setup;
    setup.timeout = timeout;
    setup.cap = timeout;
    setup.output_limit = std::size_t{1} << 20;
    const Observation seen = run(shell, setup);
    log = seen.out + seen.err;
    return outcome(what, seen, timeout);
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
