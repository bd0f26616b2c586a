// The bound of every report (bound.h).
#include "reports/bound.h"

std::string within(std::size_t limit, const std::function<std::string(std::size_t keep)>& make)
{
    std::string text = make(whole_texts);
    // Down to a few bytes of each text, for a report of hundreds of checks.
    for (std::size_t keep = 4000; text.size() >= limit && keep >= 15; keep /= 2) {
        text = make(keep);
    }
    return text;
}

std::string cut_short(const std::string& shown, std::size_t keep)
{
    if (shown.size() <= keep) {
        return shown;
    }
    std::size_t at = 0;
    while (at < shown.size()) {
        const auto c = static_cast<unsigned char>(shown[at]);
        std::size_t n = 1;
        if (c == '\\' && at + 1 < shown.size()) {
            n = shown[at + 1] == 'x' ? 4 : 2; // \xNN, or \n, \", \\, ...
        } else if (c >= 0xf0) {
            n = 4;
        } else if (c >= 0xe0) {
            n = 3;
        } else if (c >= 0xc0) {
            n = 2;
        }
        if (at + n > keep) {
            break;
        }
        at += n;
    }
    return shown.substr(0, at) + " [cut short]" + (shown.back() == '\n' ? "\n" : "");
}
