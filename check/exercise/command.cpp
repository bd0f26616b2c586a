// Commands that cannot start a program, as people new to a language type
// them: a source file, a script without its run bit or with Windows line ends,
// a file that is no program at all. Each gets one line that says what to type.
#include "exercise/command.h"

#include "exercise/languages.h"
#include "exercise/visible.h"
#include "system/setup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string word_for_shell(const std::string& w)
{
    const bool plain =
        !w.empty() && w.find_first_of(" \t\n\"'\\$`*?[]#~;&|<>(){}") == std::string::npos;
    return visible(plain ? w : "'" + w + "'");
}

std::string lower_extension(const std::string& word)
{
    std::string ext = fs::path(word).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return ext;
}

// `text` with each of `names` ("{file}") replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<const char*, std::string>>& names)
{
    for (const auto& [name, value] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, std::string_view(name).size(), value);
        }
    }
    return text;
}

// What to type for a source file.
std::string type_instead(const SourceFile& s, const std::string& word)
{
    const fs::path p(word);
    const std::string stem = p.stem().string();
    const std::string dir = p.parent_path().string();
    const std::string out = (p.parent_path() / stem).string();
    const std::string built = out.find('/') == std::string::npos ? "./" + out : out;
    return filled(s.instead,
        {{"{file}", word_for_shell(word)}, {"{built}", word_for_shell(built)},
            {"{stem}", word_for_shell(stem)},
            {"{classpath}", dir.empty() || dir == "." ? "" : "-cp " + word_for_shell(dir) + " "}});
}

// The first bytes of a file, or false when it cannot be read.
bool first_bytes(const std::string& path, std::string& head)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    head.resize(512);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

bool looks_like_text(const std::string& head)
{
    return std::all_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    });
}

} // namespace

std::string what_to_type(const std::vector<std::string>& command, const std::string& path)
{
    if (command.empty()) {
        return "";
    }
    const std::string& word = command.front();
    const std::string named = visible(word);
    const std::string quoted = word_for_shell(word);
    // The file meant: the one found, or one of that name in the current folder.
    const std::string file = path.empty() ? word : path;
    std::error_code error;
    const fs::file_status st = fs::status(file, error);
    if (error || fs::is_directory(st)) {
        return "";
    }
    if (st.type() == fs::file_type::fifo) {
        return named + " is a FIFO, not a program: give the command that starts your program";
    }
    std::string head;
    if (!fs::is_regular_file(st) || !first_bytes(file, head)) {
        return ""; // the system's own reason says it
    }
    if (head.empty()) {
        return named + " is empty: it holds no program";
    }
    const SourceFile* source = nullptr;
    if (language_of_source(word, &source) == nullptr) {
        source = nullptr;
    }
    const std::string instead = source == nullptr ? "" : type_instead(*source, word);
    if (windows_host) {
        const std::string ext = lower_extension(file);
        if (ext == ".exe" || ext == ".com" || ext == ".bat" || ext == ".cmd" || source == nullptr) {
            return "";
        }
        return named + " is " + source->kind + ", which cannot run by itself: " + instead;
    }
    const bool script = head.rfind("#!", 0) == 0;
    const size_t line_end = head.find('\n');
    const bool crlf_line =
        script && line_end != std::string::npos && line_end > 0 && head[line_end - 1] == '\r';
    const bool text = looks_like_text(head);
    const bool run_bit = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
    if (!path.empty() && ((script && !crlf_line) || !text)) {
        return ""; // a program of its own: it runs, or says why not
    }
    if (crlf_line) {
        return named + " has a #! line that ends in CR LF (as files saved on Windows do), so " +
            "the system looks for an interpreter whose name ends in a carriage return: convert " +
            "its line ends (sed -i 's/\\r$//' " + quoted + ", or dos2unix " + quoted + ")";
    }
    if (source != nullptr) {
        return named + " is " + source->kind + ", which cannot run by itself: " + instead +
            (script && !run_bit ? " (or let it run by itself: chmod +x " + quoted + ")" : "");
    }
    if (!script && text) {
        return named + " is not a program: it is text with no #! line that names its " +
            "interpreter; start it with its interpreter (worksheet-check sh " + quoted +
            ", for a shell script)";
    }
    if (!run_bit) {
        return named + " has no run bit, so it cannot be started: make it runnable (chmod +x " +
            quoted + ")";
    }
    if (path.empty() && word.find('/') == std::string::npos) {
        return named + ": command not found; for the program in this folder, type " +
            "worksheet-check ./" + quoted;
    }
    return "";
}
