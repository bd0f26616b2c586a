// A model of the two reads, written from their rules byte by byte (not with
// iostreams): for any input, the name that the greeting carries and the
// verdict on the count. Together with the fixed text around them, that is the
// whole transcript.
#pragma once

#include <string>
#include <string_view>

struct Reply {
    std::string name;
    std::string verdict;
};

// `windows`: a Windows stream in text mode, where a Ctrl-Z byte ends the input.
Reply model(std::string_view input, bool windows);
