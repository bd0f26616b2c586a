// Locales made by the checker: localedef, started by the runner as the
// checker's own process, writes each into a temporary folder beside its place
// in the cache, and it is renamed into place whole, so that checkers running
// at the same time (a class runs many) see a whole locale or none.
#include "system/locales.h"

#include "system/build.h"
#include "system/runner.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// localedef takes a few seconds for a locale; one that takes minutes is stuck.
constexpr Millis localedef_time{300000};

// The system's locale sources: I18NPATH's folders first, as localedef looks.
const char* const system_i18n = "/usr/share/i18n";

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Runs localedef with `args`: "" when it made what it was asked (exit status
// 0, or 1, with which it says that it warned but wrote all the same), else why
// not; `log` gets its output.
std::string localedef(
    const std::string& path, const std::vector<std::string>& args, std::string& log)
{
    Setup setup;
    setup.limited = false;
    setup.whole_environment = true; // I18NPATH, and PATH for the gzip of a packed character map
    setup.merged = true;
    setup.timeout = localedef_time;
    setup.cap = localedef_time;
    std::vector<std::string> argv{"localedef"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Observation seen = run(Command{path, argv}, setup);
    log = seen.out;
    if (seen.setup_error.empty() && seen.exited && seen.status == 1) {
        return "";
    }
    std::string why = outcome("localedef", seen, localedef_time);
    if (!why.empty() && !first_line(log).empty()) {
        why.append(" (").append(first_line(log)).append(")");
    }
    return why;
}

// The folder of the locales of this C library, named after localedef's
// version: "localedef (Debian GLIBC 2.36-9+deb12u14) 2.36" gives
// "2.36-9+deb12u14", the distribution's release of 2.36, where it names one.
// Another C library may lay out its locale files otherwise: it makes its own.
std::string version_folder(const std::string& line)
{
    std::string name = line.substr(line.find_last_of(' ') + 1);
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos) {
        const std::size_t open = line.find_last_of(" (", close);
        const std::string word =
            open == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
        if (!name.empty() && word.rfind(name, 0) == 0) {
            name = word;
        }
    }
    for (char& c : name) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 ||
            std::string_view("+-_.").find(c) != std::string_view::npos;
        c = plain ? c : '_';
    }
    return name.empty() || name[0] == '.' ? "glibc" + name : name;
}

// $XDG_CACHE_HOME/worksheet-check/locales, else ~/.cache/worksheet-check/locales.
fs::path cache_root(std::string& why)
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) { // a relative one is to be ignored
        return fs::path(xdg) / "worksheet-check" / "locales";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return fs::path(home) / ".cache" / "worksheet-check" / "locales";
    }
    why = "it has no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
    return {};
}

// What making a locale needs, found once: localedef, and the cache folder of
// its version; or why there is none.
struct Maker {
    std::string localedef;
    fs::path folder;
    std::string why;
};

const Maker& maker()
{
    static const Maker found = [] {
        Maker m;
        std::string why;
        m.localedef = find_program("localedef", why);
        if (m.localedef.empty()) {
            m.why = "localedef: " + why;
            return m;
        }
        const fs::path root = cache_root(m.why);
        if (root.empty()) {
            return m;
        }
        std::string log;
        m.why = localedef(m.localedef, {"--version"}, log);
        if (m.why.empty()) {
            m.folder = root / version_folder(first_line(log));
        }
        return m;
    }();
    return found;
}

std::vector<fs::path> i18n_folders()
{
    std::vector<fs::path> folders;
    if (const char* path = std::getenv("I18NPATH")) {
        std::istringstream parts(path);
        for (std::string part; std::getline(parts, part, ':');) {
            if (!part.empty()) {
                folders.emplace_back(part);
            }
        }
    }
    folders.emplace_back(system_i18n);
    return folders;
}

// A character set's name as the C library compares them: letters in lower
// case and digits, nothing else ("UTF-8" and "utf8" are one).
std::string normalised(const std::string& codeset)
{
    std::string s;
    for (const char c : codeset) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return s;
}

// The character map of `codeset` among the sources ("UTF-8" for charmaps/UTF-8.gz), or "".
std::string charmap_of(const std::string& codeset, const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        std::error_code e;
        for (fs::directory_iterator it(folder / "charmaps", e), end; !e && it != end;
             it.increment(e)) {
            std::string file = it->path().filename().string();
            if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
                file.resize(file.size() - 3);
            }
            if (normalised(file) == normalised(codeset)) {
                return file;
            }
        }
    }
    return "";
}

// The character set that SUPPORTED gives a locale named without one ("de_DE ISO-8859-1").
std::string supported_codeset(const std::string& name, const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        std::ifstream in(folder / "SUPPORTED");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string locale;
            std::string codeset;
            if (words >> locale >> codeset && locale == name) {
                return codeset;
            }
        }
    }
    return "";
}

// localedef's -i and -f for `name` ("sr_RS.UTF-8@latin": sr_RS@latin and
// UTF-8); "" or why the sources do not have them.
std::string sources_of(const std::string& name, std::string& source, std::string& charmap)
{
    const std::vector<fs::path> folders = i18n_folders();
    const std::size_t at = name.find('@');
    const std::string before = name.substr(0, at);
    const std::size_t dot = before.find('.');
    source = before.substr(0, dot) + (at == std::string::npos ? "" : name.substr(at));
    const std::string codeset =
        dot == std::string::npos ? supported_codeset(name, folders) : before.substr(dot + 1);
    std::error_code e;
    bool any = false;
    bool found = false;
    for (const fs::path& folder : folders) {
        any = any || fs::is_directory(folder / "locales", e);
        found = found || fs::is_regular_file(folder / "locales" / source, e);
    }
    const std::string where = std::string(system_i18n) + (folders.size() > 1 ? " or I18NPATH" : "");
    if (!any) {
        return "there are no locale sources here (" + where +
            "/locales: Debian's package locales has them)";
    }
    if (!found) {
        return "there are no locale sources for " + source + " (in " + where + "/locales)";
    }
    if (codeset.empty()) {
        return "its name has no character set, and SUPPORTED gives it none (in " + where + ")";
    }
    charmap = charmap_of(codeset, folders);
    return charmap.empty() ? "there is no character map " + codeset + " (in " + where + "/charmaps)"
                           : "";
}

// A new folder beside the cache's locales, for one to be made in; empty, with
// `why` set, when none could be made. Those that a checker stopped while it
// made a locale left behind go, once they are an hour old (localedef is
// stopped long before that).
fs::path making_folder(const fs::path& folder, const std::string& name, std::string& why)
{
    std::error_code e;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e)) {
        std::error_code ignored;
        if (it->path().filename().string().rfind(".making.", 0) == 0 &&
            fs::last_write_time(it->path(), ignored) < old && !ignored) {
            fs::remove_all(it->path(), ignored);
        }
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        std::ostringstream hex;
        hex << std::hex << random();
        fs::path p = folder / (".making." + name + "." + hex.str());
        if (fs::create_directory(p, e)) {
            return p;
        }
        if (e) {
            break;
        }
    }
    why = "no folder to make it in could be made in " + folder.string() +
        (e ? ": " + e.message() : "");
    return {};
}

// Makes `name` in `folder` of the cache with localedef: "" or why it could not.
std::string make_locale(const Maker& m, const std::string& name)
{
    std::string source;
    std::string charmap;
    std::string why = sources_of(name, source, charmap);
    if (!why.empty()) {
        return why;
    }
    std::error_code e;
    fs::create_directories(m.folder, e);
    if (e) {
        return "its cache folder " + m.folder.string() + " cannot be made: " + e.message();
    }
    const fs::path making = making_folder(m.folder, name, why);
    if (making.empty()) {
        return why;
    }
    std::string log;
    why = localedef(m.localedef, {"-i", source, "-f", charmap, (making / name).string()}, log);
    if (why.empty() && !fs::exists(making / name / "LC_CTYPE", e)) {
        why = "localedef made no LC_CTYPE (" + first_line(log) + ")";
    }
    if (why.empty()) {
        // Where another checker's came first, it stays: it is as good.
        const fs::path place = m.folder / name;
        std::error_code moved;
        fs::rename(making / name, place, moved);
        if (moved && !fs::exists(place / "LC_CTYPE", e)) {
            why = "it could not be moved into " + place.string() + ": " + moved.message();
        }
    }
    fs::remove_all(making, e);
    return why;
}

// `name` from the cache, made there first where it is not yet.
LocaleSource made(const std::string& name)
{
    const Maker& m = maker();
    std::error_code e;
    LocaleSource s;
    s.why = !m.why.empty()                            ? m.why
        : fs::exists(m.folder / name / "LC_CTYPE", e) ? ""
                                                      : make_locale(m, name);
    s.ready = s.why.empty();
    s.locpath = s.ready ? m.folder.string() : "";
    return s;
}

// A name that stays inside the cache folder, and is never a folder being made.
bool locale_name(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
        name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

LocaleSource looked_for(const std::string& name)
{
    if (locale_loads(name)) {
        return {true, "", ""};
    }
    if (!abilities().locales) {
        return {false, "", "a Windows program takes no locale by name"};
    }
    if (!locale_name(name)) {
        return {false, "", "it is not a locale's name"};
    }
    return made(name);
}

} // namespace

LocaleSource locale_source(const std::string& name)
{
    struct Slot {
        std::once_flag once;
        LocaleSource source;
    };
    static std::mutex slots_held;
    static std::map<std::string, std::unique_ptr<Slot>> slots;
    Slot* slot = nullptr;
    {
        const std::lock_guard<std::mutex> hold(slots_held);
        std::unique_ptr<Slot>& p = slots[name];
        if (!p) {
            p = std::make_unique<Slot>();
        }
        slot = p.get();
    }
    std::call_once(slot->once, [&] { slot->source = looked_for(name); });
    return slot->source;
}

void make_locales(const std::vector<std::string>& names)
{
    std::vector<std::thread> makers;
    makers.reserve(names.size());
    for (const std::string& name : names) {
        makers.emplace_back([&name] { locale_source(name); });
    }
    for (std::thread& t : makers) {
        t.join();
    }
}
