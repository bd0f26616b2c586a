// Commands that cannot start a program, as people new to a language type
// them: a source file, a script without its run bit or with Windows line ends,
// a file that is no program at all. Each gets one line that says what to type.
#include "command.h"

#include "visible.h"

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

// What a file of this extension is, and how to check it, or "" for none known.
struct Source {
    const char* extension;
    const char* kind;
    const char* run; // the command that runs it, before its name; "" when it is built first
};
const std::array<Source, 11> sources{{
    {".py", "a Python program", "python3"},
    {".js", "a JavaScript program", "node"},
    {".mjs", "a JavaScript program", "node"},
    {".rb", "a Ruby program", "ruby"},
    {".java", "Java source", "java"}, // java runs a single source file as it is
    {".jar", "a Java archive", "java -jar"},
    {".class", "a compiled Java class", ""},
    {".c", "C source", ""},
    {".cpp", "C++ source", ""},
    {".cc", "C++ source", ""},
    {".cxx", "C++ source", ""},
}};

const Source* source_of(const std::string& word)
{
    const std::string ext = lower_extension(word);
    for (const Source& s : sources) {
        if (ext == s.extension) {
            return &s;
        }
    }
    return nullptr;
}

// What to type for a source file.
std::string type_instead(const Source& s, const std::string& word)
{
    const fs::path p(word);
    const std::string stem = p.stem().string();
    const std::string ext = lower_extension(word);
    if (ext == ".class") {
        const std::string dir = p.parent_path().string();
        return "type worksheet-check java " +
            (dir.empty() || dir == "." ? "" : "-cp " + word_for_shell(dir) + " ") +
            word_for_shell(stem);
    }
    if (ext == ".c" || ext == ".cpp" || ext == ".cc" || ext == ".cxx") {
        const std::string out = (p.parent_path() / stem).string();
        const std::string built = out.find('/') == std::string::npos ? "./" + out : out;
        return "build it first, then check the program: " +
            std::string(ext == ".c" ? "cc" : "c++") + " -o " + word_for_shell(built) + " " +
            word_for_shell(word) + " && worksheet-check " + word_for_shell(built);
    }
    return "type worksheet-check " + std::string(s.run) + " " + word_for_shell(word);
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

#ifndef _WIN32
bool looks_like_text(const std::string& head)
{
    return std::all_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    });
}
#endif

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
    const Source* source = source_of(word);
    const std::string instead = source == nullptr ? "" : type_instead(*source, word);
#ifdef _WIN32
    const std::string ext = lower_extension(file);
    if (ext == ".exe" || ext == ".com" || ext == ".bat" || ext == ".cmd" || source == nullptr) {
        return "";
    }
    return named + " is " + source->kind + ", which cannot run by itself: " + instead;
#else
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
#endif
}
