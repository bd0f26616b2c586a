// The runner on Windows: CreateProcessW with a command line quoted as the C
// runtime splits it (or as cmd reads its own), a thread for each pipe, and a
// job object that holds the program and every process it starts, ended at the
// end or at the deadline.
#include "system/output.h"
#include "system/runner.h"

#include "system/contain.h"
#include "system/steps.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <io.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

std::atomic<bool> runs_stopped{false}; // see stop_runs()

std::wstring wide(const std::string& s)
{
    if (s.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w)
{
    if (w.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(
        CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(DWORD error)
{
    std::array<wchar_t, 512> text{};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string s = narrow(std::wstring(text.data(), n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) {
        s.pop_back();
    }
    return s.empty() ? "error " + std::to_string(error) : s;
}

bool is_file(const std::string& path)
{
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::istringstream in(s);
    std::string part;
    while (std::getline(in, part, by)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it holds white space or a quote (or is empty), each quote escaped, and
// the backslashes before a quote (or before the closing one) doubled.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring s = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        s.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        s += c;
    }
    s.append(backslashes * 2, L'\\');
    return s + L"\"";
}

// Handles are made inheritable only while one process is created, so that a
// check on another worker does not hand them to its program too.
std::mutex creating;

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

bool make_pipe(Pipe& p)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    return CreatePipe(&p.read, &p.write, &sa, 1 << 20) != 0;
}

void close_handle(HANDLE& h)
{
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    h = nullptr;
}

// What the threads that move bytes share with the one that watches.
struct Shared {
    std::mutex m;
    std::condition_variable changed;
    std::string out;
    std::vector<LongRun> left_out; // of out (see take_output)
    std::size_t received = 0;      // bytes of out, held or counted
    std::string err;
    bool out_done = false;
    bool err_done = false;
    // Input handed to the writer: the bytes of one step, from `from`.
    const Bytes* sending = nullptr;
    std::size_t from = 0;
    std::size_t written = 0; // bytes written in all, as the writer counts them
    bool broken = false;     // a write failed: the program holds its input no more
    bool close_input = false;
    bool stop = false;
};

// The one place where output is kept; under the lock.
void append_output(Shared& sh, bool err, const char* data, std::size_t n, std::size_t runs_counted)
{
    if (err) {
        sh.err.append(data, n);
    } else {
        take_output(sh.out, sh.left_out, runs_counted, data, n);
        sh.received += n; // a long run that is only counted is progress too
    }
}

void reader(HANDLE h, Shared& sh, bool err, std::size_t limit, std::size_t runs_counted)
{
    std::vector<char> buf(std::size_t{1} << 16);
    for (;;) {
        DWORD got = 0;
        if (ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) == 0 ||
            got == 0) {
            break;
        }
        const std::lock_guard<std::mutex> lock(sh.m);
        append_output(sh, err, buf.data(), got, runs_counted);
        sh.changed.notify_all();
        if ((err ? sh.err : sh.out).size() > limit) {
            break;
        }
    }
    const std::lock_guard<std::mutex> lock(sh.m);
    (err ? sh.err_done : sh.out_done) = true;
    sh.changed.notify_all();
}

void writer(HANDLE& h, Shared& sh)
{
    std::vector<char> buf(std::size_t{1} << 16);
    for (;;) {
        const Bytes* bytes = nullptr;
        std::size_t at = 0;
        {
            std::unique_lock<std::mutex> lock(sh.m);
            sh.changed.wait(
                lock, [&] { return sh.sending != nullptr || sh.close_input || sh.stop; });
            if (sh.stop || (sh.sending == nullptr && sh.close_input)) {
                break;
            }
            bytes = sh.sending;
            at = sh.from;
        }
        bool broken = false;
        while (at < bytes->size() && !broken) {
            const std::size_t n = bytes->copy(at, buf.data(), buf.size());
            DWORD put = 0;
            broken = WriteFile(h, buf.data(), static_cast<DWORD>(n), &put, nullptr) == 0;
            at += put;
            const std::lock_guard<std::mutex> lock(sh.m);
            sh.written += put;
            sh.broken = broken;
            sh.changed.notify_all();
        }
        const std::lock_guard<std::mutex> lock(sh.m);
        sh.sending = nullptr;
        sh.changed.notify_all();
        if (broken) {
            break; // the program has stopped reading: the rest of its input is dropped
        }
    }
    close_handle(h);
}

// The processor time of the job's processes. Known only once it is above 0:
// an emulator that keeps no accounting must not make every program look idle.
Sample sample_job(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    Sample s;
    if (QueryInformationJobObject(
            job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) == 0) {
        return s;
    }
    const long long hundreds = info.TotalUserTime.QuadPart + info.TotalKernelTime.QuadPart;
    s.cpu = Millis(hundreds / 10000);
    s.known = hundreds > 0;
    return s;
}

// The checker's own environment, as NAME=VALUE (with Windows' own =C:=C:\ too).
std::vector<std::wstring> own_environment()
{
    std::vector<std::wstring> vars;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) {
        return vars;
    }
    for (const wchar_t* v = block; *v != L'\0'; v += wcslen(v) + 1) {
        vars.emplace_back(v);
    }
    FreeEnvironmentStringsW(block);
    return vars;
}

// A run's environment block: the checker's whole environment where the setup
// asks for it, the variables that a run needs, those passed on purpose, the
// locale as asked, its folder, and the setup's own.
std::wstring environment_block(const Setup& setup, const std::filesystem::path& folder)
{
    std::vector<std::wstring> vars;
    if (setup.whole_environment) {
        vars = own_environment();
    }
    // Each in place of any of its name, in any case, as Windows reads names
    // (a name may start with '=', as the current folder of each drive's does).
    const auto put = [&](const std::wstring& var) {
        const std::wstring name = var.substr(0, var.find(L'=', 1) + 1);
        vars.erase(std::remove_if(vars.begin(), vars.end(),
                       [&](const std::wstring& v) {
                           return _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
                       }),
            vars.end());
        vars.push_back(var);
    };
    const auto pass = [&](const char* name) {
        std::array<wchar_t, 32768> value{};
        const DWORD n = GetEnvironmentVariableW(
            wide(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n > 0 && n < value.size()) {
            put(wide(name) + L"=" + std::wstring(value.data(), n));
        }
    };
    for (const char* name : passed_variables) {
        pass(name);
    }
    if (setup.locale.empty()) {
        pass("LANG");
    } else {
        put(L"LC_ALL=" + wide(setup.locale));
        put(L"LANG=" + wide(setup.locale));
    }
    for (const wchar_t* name : {L"TMP", L"TEMP", L"TMPDIR"}) {
        put(std::wstring(name) + L"=" + folder.wstring());
    }
    // The containment's variables, then the setup's.
    for (const std::string& var : containment().env) {
        put(wide(var));
    }
    for (const std::string& var : setup.environment) {
        put(wide(var));
    }
    std::wstring env;
    for (const std::wstring& v : vars) {
        env.append(v).push_back(L'\0');
    }
    env.push_back(L'\0');
    return env;
}

// A job object for the run's processes, with its limits; null with `why`.
// Every job, the checker's own checks' too (!setup.limited, which have no
// other limit), ends its processes when its last handle closes: when the run
// ends, and when the checker does, however it ends. A check's jobs nest in
// the one that the class put it in, so ending that one ends them all.
HANDLE make_job(const Setup& setup, std::string& why)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        why = "could not make a job object: " + system_message(GetLastError());
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (setup.address_limit > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(setup.address_limit);
    }
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
        0) {
        why = "could not set the job's limits: " + system_message(GetLastError());
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// What CreateProcessW is given beside the pipes: the command line, the
// environment block, and the current folder ("" for the checker's).
struct Start {
    std::wstring line;
    std::wstring env;
    std::wstring folder;
    bool merged = false; // standard error on standard output's pipe
};

// The program started suspended, in `job`, with the child's ends of the
// pipes (closed here once it has them); false with `why`.
bool start_in_job(const Command& command, Start& start, Pipe& in, Pipe& out, Pipe& err, HANDLE job,
    PROCESS_INFORMATION& pi, std::string& why)
{
    {
        const std::lock_guard<std::mutex> lock(creating);
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in.read;
        si.StartupInfo.hStdOutput = out.write;
        // Merged: one handle for both, so that their writes keep their order.
        si.StartupInfo.hStdError = start.merged ? out.write : err.write;
        std::vector<HANDLE> given;
        for (HANDLE h : {in.read, out.write, si.StartupInfo.hStdError}) {
            if (h != nullptr && std::find(given.begin(), given.end(), h) == given.end()) {
                SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
                given.push_back(h);
            }
        }
        // Exactly the three standard handles reach the program, and no other
        // handle of the checker's that happens to be inheritable.
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> attributes(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        const bool listed = !given.empty() &&
            InitializeProcThreadAttributeList(list, 1, 0, &size) != 0 &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, given.data(),
                given.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
        si.lpAttributeList = listed ? list : nullptr;
        const BOOL started =
            CreateProcessW(wide(command.path).c_str(), start.line.data(), nullptr, nullptr, TRUE,
                CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                    (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                start.env.data(), start.folder.empty() ? nullptr : start.folder.c_str(),
                &si.StartupInfo, &pi);
        const DWORD error = GetLastError();
        if (listed) {
            DeleteProcThreadAttributeList(list);
        }
        close_handle(in.read);
        close_handle(out.write);
        close_handle(err.write);
        if (started == 0) {
            why = "could not start the program: " + system_message(error);
            return false;
        }
    }
    if (AssignProcessToJobObject(job, pi.hProcess) == 0) {
        why = "could not put the program in a job object: " + system_message(GetLastError());
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return false;
    }
    return true;
}

// The run watched until it ends or is stopped: the steps, as on POSIX, fed
// what the threads saw.
void watch(const Setup& setup, Shared& sh, HANDLE process, HANDLE job, bool writing,
    const std::function<Millis()>& now, Observation& seen)
{
    // The steps, as on POSIX; what the threads saw is handed to the machine.
    StepMachine machine(setup);
    std::size_t written = 0;
    bool out_told = false;
    bool gone = false;
    Millis sampled_at{-1000};
    bool exited = false;
    std::unique_lock<std::mutex> lock(sh.m);
    for (;;) {
        lock.unlock();
        exited = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        lock.lock();
        if (exited) {
            break;
        }
        const Millis at = now();
        machine.output(at, sh.out, sh.err.size(), sh.received);
        if (sh.out_done && !out_told) {
            machine.output_closed(at);
            out_told = true;
        }
        if (sh.written > written) {
            machine.wrote(at, sh.written - written);
            written = sh.written;
        }
        if ((sh.broken || !writing) && !gone) {
            machine.input_gone(at);
            gone = true;
        }
        if (at - sampled_at >= Millis(20)) {
            sampled_at = at;
            machine.sampled(at, sample_job(job));
        }
        machine.tick(at);
        if (machine.stop() != Stop::none || runs_stopped) {
            break;
        }
        if (sh.out.size() > setup.output_limit || sh.err.size() > setup.output_limit) {
            seen.flooded = true;
            break;
        }
        std::size_t from = 0;
        const Bytes* next = machine.sending(from);
        if (next != nullptr && sh.sending == nullptr && !gone) {
            sh.sending = next;
            sh.from = from;
            sh.changed.notify_all();
        }
        if (machine.close_input()) {
            sh.close_input = true;
            sh.changed.notify_all();
            machine.input_closed();
        }
        sh.changed.wait_for(lock, machine.wait(at));
    }
    machine.report(seen);
    seen.timed_out = seen.timed_out || runs_stopped; // the checker itself is stopping
    // The whole job ends with the program (or now, if it did not end): a child
    // left behind must not hold the pipes.
    sh.stop = true;
    sh.changed.notify_all();
}

// Whether `path` is the Command Prompt, cmd.exe.
bool is_cmd(const std::string& path)
{
    std::wstring name = std::filesystem::path(wide(path)).filename().wstring();
    return _wcsicmp(name.c_str(), L"cmd.exe") == 0 || _wcsicmp(name.c_str(), L"cmd") == 0;
}

// The program's command line, each word quoted as the C runtime splits it;
// but `cmd /c LINE` is given LINE as typed at a prompt, inside the quotes that
// /s has cmd take off: cmd reads its line as a command of its own, and would
// keep a quote that the C runtime's rules escape (as in "my file.c").
std::wstring command_line(const Command& command, const Setup& setup)
{
    std::vector<std::string> words = command.argv;
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    if (words.size() == 3 && is_cmd(command.path) && _stricmp(words[1].c_str(), "/c") == 0) {
        return quoted(wide(words[0])) + L" /s /c \"" + wide(words[2]) + L"\"";
    }
    std::wstring line;
    for (const std::string& w : words) {
        if (!line.empty()) {
            line.push_back(L' ');
        }
        line.append(quoted(wide(w)));
    }
    return line;
}

// A folder of the run's own for temporary files.
std::filesystem::path run_folder()
{
    static std::atomic<unsigned> runs{0};
    std::array<wchar_t, MAX_PATH + 1> temp{};
    const DWORD got_temp = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    std::filesystem::path folder = std::filesystem::path(std::wstring(temp.data(), got_temp)) /
        (L"worksheet-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(runs++));
    std::error_code folder_made;
    std::filesystem::create_directories(folder, folder_made);
    return folder;
}

// How the program ended: its exit status, or the fault that ended it.
void take_exit(HANDLE process, Observation& seen)
{
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (code >= 0xC0000000U &&
        code <= 0xCFFFFFFFU) {                // an error NTSTATUS; 0xFFFFFFFF is `return -1`
        seen.signal = static_cast<int>(code); // an NTSTATUS: the process was ended by a fault
    } else {
        seen.exited = true;
        seen.status = static_cast<int>(code);
    }
}

} // namespace

std::string find_program(const std::string& word, std::string& why)
{
    std::vector<std::string> extensions{""};
    const char* pathext = std::getenv("PATHEXT");
    for (const std::string& e : split(pathext != nullptr ? pathext : ".COM;.EXE;.BAT;.CMD", ';')) {
        extensions.push_back(e);
    }
    const auto found = [&](const std::string& base) -> std::string {
        for (const std::string& e : extensions) {
            if (is_file(base + e)) {
                return base + e;
            }
        }
        return "";
    };
    why = "command not found";
    if (word.empty()) {
        return "";
    }
    if (word.find_first_of("/\\:") != std::string::npos) {
        std::string path = found(word);
        if (path.empty()) {
            why = system_message(ERROR_FILE_NOT_FOUND);
        }
        return path;
    }
    // As a Command Prompt looks: the current folder first, then PATH.
    std::vector<std::string> dirs{"."};
    const char* path = std::getenv("PATH");
    for (const std::string& d : split(path != nullptr ? path : "", ';')) {
        dirs.push_back(d);
    }
    for (const std::string& d : dirs) {
        std::string candidate = d;
        candidate.append("\\").append(word);
        std::string p = found(candidate);
        if (!p.empty()) {
            return p;
        }
    }
    return "";
}

void stop_runs()
{
    runs_stopped = true;
}

Observation run(const Command& command, const Setup& setup)
{
    // A crash must end the program at once, not wait in an error dialog;
    // its children inherit the mode.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    Observation seen;
    seen.steps.resize(setup.steps.size());
    if (runs_stopped) {
        seen.setup_error = "was stopped before the run";
        return seen;
    }
    if (setup.terminal) {
        seen.setup_error = "has no pseudo-terminal on Windows";
        return seen;
    }
    Pipe in;
    Pipe out;
    Pipe err;
    const char* failed_pipe = !(setup.input_closed || make_pipe(in)) ? "standard input"
        : !(setup.out == Output::closed || setup.out == Output::full || make_pipe(out))
        ? "standard output"
        : !(setup.merged || make_pipe(err)) ? "standard error"
                                            : nullptr;
    if (failed_pipe != nullptr) {
        seen.setup_error = std::string("could not make the pipe for ") + failed_pipe + ": " +
            system_message(GetLastError());
        return seen;
    }
    if (setup.out == Output::broken) {
        close_handle(out.read);
    }

    const std::filesystem::path folder = run_folder(); // removed after the run
    Start given{command_line(command, setup), environment_block(setup, folder), wide(setup.folder),
        setup.merged};
    const auto remove_folder = [&] {
        std::error_code e;
        std::filesystem::remove_all(folder, e);
    };

    std::string why;
    HANDLE job = make_job(setup, why);
    if (job == nullptr) {
        seen.setup_error = why;
        return seen;
    }
    PROCESS_INFORMATION pi{};
    if (!start_in_job(command, given, in, out, err, job, pi, why)) {
        seen.setup_error = why;
        close_handle(in.read);
        close_handle(out.write);
        close_handle(err.write);
        close_handle(in.write);
        close_handle(out.read);
        close_handle(err.read);
        CloseHandle(job);
        remove_folder();
        return seen;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    const Millis start = checker_time();
    const auto now = [&] { return checker_time() - start; };
    Shared sh;
    std::thread out_thread;
    std::thread err_thread;
    if (err.read != nullptr) {
        err_thread = std::thread(reader, err.read, std::ref(sh), true, setup.output_limit, 0);
    } else {
        sh.err_done = true; // merged into standard output
    }
    if (out.read != nullptr) {
        out_thread = std::thread(
            reader, out.read, std::ref(sh), false, setup.output_limit, setup.runs_counted);
    } else {
        sh.out_done = true;
    }
    std::thread in_thread;
    if (in.write != nullptr) {
        in_thread = std::thread(writer, std::ref(in.write), std::ref(sh));
    }

    watch(setup, sh, pi.hProcess, job, in_thread.joinable(), now, seen);
    TerminateJobObject(job, 1);
    WaitForSingleObject(pi.hProcess, 2000);
    if (!seen.timed_out && !seen.flooded) {
        take_exit(pi.hProcess, seen);
    }
    // The readers end as the pipes close; the writer when told to stop, or when
    // its write fails, the job's processes having gone.
    if (in_thread.joinable()) {
        in_thread.join();
    }
    for (std::thread* t : {&out_thread, &err_thread}) {
        if (t->joinable()) {
            t->join();
        }
    }
    close_handle(in.write);
    close_handle(out.read);
    close_handle(err.read);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    remove_folder();
    seen.out = std::move(sh.out);
    seen.left_out = std::move(sh.left_out);
    seen.err = std::move(sh.err);
    seen.took = now();
    return seen;
}

std::string signal_name(int signal)
{
    struct Known {
        DWORD code;
        const char* name;
    };
    static const std::array<Known, 10> known{{{0xC0000005, "access violation"},
        {0xC00000FD, "stack overflow"}, {0xC0000094, "integer division by zero"},
        {0xC000001D, "illegal instruction"},
        {0xC0000409, "stack buffer overrun, or a fail-fast exit"}, {0xC0000374, "heap corruption"},
        {0xC000013A, "ended by Ctrl-C"}, {0xC0000017, "out of memory"},
        {0xC0000135, "a DLL was not found"}, {0xC0000142, "a DLL could not be initialised"}}};
    const auto code = static_cast<DWORD>(signal);
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(code));
    for (const Known& k : known) {
        if (k.code == code) {
            return std::string("status ") + hex.data() + " (" + k.name + ")";
        }
    }
    return std::string("status ") + hex.data();
}

// Wine enforces no memory limit of a job (a child allocated 1600 MiB in a job
// limited to 64 MiB, measured); Windows does. Wine's ntdll says which it is.
bool under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Abilities abilities()
{
    static const bool wine = under_wine();
    return {false, false, !wine, false, true};
}

bool is_sigpipe(int /*signal*/)
{
    return false; // Windows has no SIGPIPE: a write to a pipe without a reader just fails
}

bool locale_loads(const std::string& locale)
{
    return locale.empty(); // a Windows program is not given locales by name here
}

unsigned usable_cores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned cores = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
        for (; process != 0; process &= process - 1) {
            ++cores;
        }
    }
    if (cores == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        cores = info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
    }
    return cores;
}

unsigned long open_files_limit()
{
    return 1UL << 14; // handles are not limited so; the C runtime's descriptors are not used
}

void settle_standard_descriptors() { }

bool output_reader_gone()
{
    return false; // found at the next write
}

bool error_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

std::string own_path(const char* argv0)
{
    // The program's own file, wherever it was found (argv[0] may be a name on PATH).
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            std::error_code e;
            return std::filesystem::absolute(argv0, e).string();
        }
        if (n < path.size()) {
            return narrow(std::wstring(path.data(), n));
        }
        path.resize(path.size() * 2);
    }
}

bool colour_terminal()
{
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (_isatty(_fileno(stdout)) == 0 || GetConsoleMode(h, &mode) == 0) {
        return false;
    }
    SetConsoleOutputCP(CP_UTF8);
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string utc_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_s(&utc, &t);
    std::array<char, 32> s{};
    std::strftime(s.data(), s.size(), "%Y-%m-%d %H:%M UTC", &utc);
    return s.data();
}
