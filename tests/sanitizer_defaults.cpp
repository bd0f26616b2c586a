// Linked into the sanitizer build's program (WORKSHEET_SANITIZER_DEFAULTS):
// where its environment says nothing, no leak check at its end. That check
// stops the program's threads with ptrace, which worksheet-check's runs may
// not call, so under the checker (which gives its runs a small environment of
// its own) it would fail every run. The program's own tests set ASAN_OPTIONS
// with detect_leaks=1, which comes after these defaults and so wins.
extern "C" const char* __asan_default_options() // NOLINT(bugprone-reserved-identifier)
{
    return "detect_leaks=0";
}
