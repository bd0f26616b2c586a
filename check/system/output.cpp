// What the runners keep of standard output: all of it, but for the long runs
// of one byte that a setup lets be counted instead of held.
#include "system/output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

std::string as_held(std::string_view text, std::size_t runs_counted, std::vector<LongRun>* runs)
{
    std::string out;
    std::vector<LongRun> counted;
    take_output(out, counted, runs_counted, text.data(), text.size());
    if (runs != nullptr) {
        *runs = std::move(counted);
    }
    return out;
}

Written output_written(const Observation& seen)
{
    Written w;
    w.bytes = seen.out.size();
    w.lines = static_cast<std::size_t>(std::count(seen.out.begin(), seen.out.end(), '\n')) +
        (!seen.out.empty() && seen.out.back() != '\n' ? 1 : 0);
    for (const LongRun& r : seen.left_out) {
        w.bytes += r.more;
        w.counted += r.more;
        w.lines += r.at > 0 && seen.out[r.at - 1] == '\n' ? r.more : 0;
    }
    return w;
}

std::size_t counted_lines_before(const Observation& seen, std::size_t k)
{
    std::size_t n = 0;
    for (const LongRun& r : seen.left_out) {
        // The held lines that end before the run, which are all before line k or none are.
        const auto ahead = static_cast<std::size_t>(std::count(
            seen.out.begin(), seen.out.begin() + static_cast<std::ptrdiff_t>(r.at), '\n'));
        if (ahead > k) {
            break;
        }
        n += r.at > 0 && seen.out[r.at - 1] == '\n' ? r.more : 0;
    }
    return n;
}

std::vector<LongRun> runs_within(
    std::string_view held, std::string_view line, const std::vector<LongRun>& runs)
{
    std::vector<LongRun> within;
    const std::less<> before;
    if (before(line.data(), held.data()) ||
        before(held.data() + held.size(), line.data() + line.size())) {
        return within; // not a line of it
    }
    const auto start = static_cast<std::size_t>(line.data() - held.data());
    for (const LongRun& r : runs) {
        if (r.at > start && r.at <= start + line.size() && held[r.at - 1] != '\n') {
            within.push_back({r.at - start, r.more});
        }
    }
    return within;
}

void take_output(std::string& out, std::vector<LongRun>& left_out, std::size_t runs_counted,
    const char* data, std::size_t n)
{
    std::size_t counted = 0;
    for (const LongRun& r : left_out) {
        counted += r.more;
    }
    std::array<char, 4096> block{}; // of the byte being looked at, for memcmp
    char in_block = '\0';
    for (std::size_t i = 0; i < n && runs_counted > 0;) {
        const char c = data[i];
        if (c != in_block) {
            block.fill(c);
            in_block = c;
        }
        // How many bytes from i are c: whole blocks first, as a long run has them.
        std::size_t same = 0;
        while (n - i - same >= block.size() &&
            std::memcmp(data + i + same, block.data(), block.size()) == 0) {
            same += block.size();
        }
        while (i + same < n && data[i + same] == c) {
            ++same;
        }
        std::size_t trailing = 0; // of c, held at the end of the output
        if (!left_out.empty() && left_out.back().at == out.size() && out.back() == c) {
            trailing = run_held;
        }
        while (
            trailing < run_held && trailing < out.size() && out[out.size() - 1 - trailing] == c) {
            ++trailing;
        }
        const std::size_t hold = std::min(same, run_held - trailing);
        out.append(hold, c);
        const std::size_t rest = same - hold;
        if (rest > 0 && counted + rest <= runs_counted) {
            if (left_out.empty() || left_out.back().at != out.size()) {
                left_out.push_back({out.size(), 0});
            }
            left_out.back().more += rest;
            counted += rest;
        } else {
            out.append(rest, c); // past what may be counted: held, up to the output limit
        }
        i += same;
    }
    if (runs_counted == 0) {
        out.append(data, n);
    }
}
