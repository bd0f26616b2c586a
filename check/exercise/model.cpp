// The model of the two reads. The stream is good until a read fails or runs
// into the end of the input; once it is not, every later read takes nothing.
#include "exercise/model.h"

#include "exercise/texts.h"

#include <cstdint>

namespace {

bool white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

class Stream {
public:
    explicit Stream(std::string_view text)
        : text_(text)
    {
    }

    [[nodiscard]] bool good() const { return good_; }
    [[nodiscard]] bool at_end() const { return at_ == text_.size(); }
    [[nodiscard]] char peek() const { return text_[at_]; }
    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] std::string_view from(std::size_t start) const
    {
        return text_.substr(start, at_ - start);
    }
    void take() { ++at_; }
    void fail() { good_ = false; }

    // White space, across lines; meeting the end here fails the read.
    bool skip_white()
    {
        while (!at_end() && white(peek())) {
            take();
        }
        if (at_end()) {
            fail();
        }
        return good_;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool good_ = true;
};

std::string read_name(Stream& in)
{
    if (!in.good() || !in.skip_white()) {
        return "";
    }
    const std::size_t start = in.at();
    while (!in.at_end() && !white(in.peek())) {
        in.take();
    }
    std::string name(in.from(start));
    if (in.at_end()) {
        in.fail(); // the word counts as read, but the stream is no longer good
    }
    return name;
}

std::int32_t read_count(Stream& in)
{
    if (!in.good() || !in.skip_white()) {
        return 0;
    }
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.take();
    }
    // The magnitude, kept from growing past what either limit needs.
    constexpr std::uint64_t past = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    bool any = false;
    while (!in.at_end() && digit(in.peek())) {
        value = value * 10 + static_cast<std::uint64_t>(in.peek() - '0');
        value = value > past ? past : value;
        any = true;
        in.take();
    }
    if (!any) {
        return 0;
    }
    constexpr std::uint64_t max = 2147483647;
    if (!negative) {
        return static_cast<std::int32_t>(value > max ? max : value);
    }
    return value > max + 1 ? INT32_MIN
                           : static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
}

} // namespace

Reply model(std::string_view input, bool windows)
{
    if (windows) {
        input = input.substr(0, input.find('\x1a')); // Ctrl-Z ends a text stream
    }
    Stream in(input);
    Reply r;
    r.name = read_name(in);
    const std::int32_t repeats = read_count(in);
    r.verdict = repeats > 0 ? ok(std::to_string(repeats)) : bad;
    return r;
}
