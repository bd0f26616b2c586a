// The fixed texts of a run, and the transcript around a name and a verdict.
#include "exercise/texts.h"

// Builds the full text that a run should print, with bare line feeds. transcript() sets head() and
// the greeting before the name, then the prompt, the verdict and tail() after it. through() cuts a
// typical transcript short, and crlf() converts a text that is already built.
const std::string hello_world = "Hello World!\n";
const std::string loop_line = "Message loop!\n";
const std::string name_prompt = "INPUT NAME:\n";
const std::string hello_start = "Hello ";
const std::string count_prompt = "INPUT LOOP COUNT:\n";
const std::string bad = "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n";
const std::string ok_start = "INPUT SUCCESS! LOOP COUNT IS ";
const std::string closing = "WORKSHEET COMPLETE!\n";

std::string ok(const std::string& count)
{
    return ok_start + count + "\n";
}

std::string count_line(int x)
{
    const std::string n = std::to_string(x);
    // Tested before 3 and 5, or 15 and 30 would stop at FIZZ. 0 lands here too.
    if (x % 15 == 0) {
        return "FIZZ AND BUZZ! " + n + "\n";
    }
    if (x % 3 == 0) {
        return "FIZZ! " + n + "\n";
    }
    if (x % 5 == 0) {
        return "BUZZ! " + n + "\n";
    }
    return n + "\n";
}

namespace {

std::string head()
{
    std::string s = hello_world + "\n";
    for (int i = 0; i < loop_lines; ++i) {
        s += loop_line;
    }
    return s + "\n\n" + name_prompt;
}

std::string tail()
{
    std::string s = "\n\n";
    for (int x = 0; x <= count_last; ++x) {
        s += count_line(x);
    }
    return s + closing + "\n";
}

} // namespace

std::string transcript(const Bytes& name, const std::string& verdict)
{
    const std::string before = head() + hello_start;
    const std::string after = "\n\n\n" + count_prompt + verdict + tail();
    std::string s;
    s.reserve(before.size() + name.size() + after.size()); // a name may be long
    s += before;
    s += name.head;
    // The middle of the name is a run of `fill` copies of one byte, written out only here.
    s.append(name.fill, name.with);
    s += name.tail;
    s += after;
    return s;
}

std::string through(const std::string& text)
{
    const std::string whole = transcript("Ada", ok("7"));
    // `text` must occur in the transcript. Its first occurrence ends the cut, so loop_line stops
    // after one of the eleven.
    return whole.substr(0, whole.find(text) + text.size());
}

std::string crlf(const std::string& text)
{
    std::string s;
    for (const char c : text) {
        // Expects bare line feeds: a CR LF would become CR CR LF.
        if (c == '\n') {
            s += '\r';
        }
        s += c;
    }
    return s;
}
