// The locales that the locale checks run under: as the system loads them, or,
// where it does not, made by the checker with the C library's localedef from
// the system's locale sources (Debian's package locales), once, in a cache
// folder of its own, for any checker of the same user to take.
#pragma once

#include <string>
#include <vector>

struct LocaleSource {
    bool ready = false;  // a run given LC_ALL=NAME (and locpath) loads it
    std::string locpath; // LOCPATH for such a run: "" to keep the checker's own
    std::string why;     // when not ready: why the checker could not make it, in words
};

// Safe from several threads; each locale is looked for, and made, once in a process.
LocaleSource locale_source(const std::string& name);

// Each of `names` looked for, and made where it must be, all at once.
void make_locales(const std::vector<std::string>& names);
