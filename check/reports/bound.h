// The one bound of every report: whatever a program wrote, a report takes at
// most `report_bytes`. A report is made with each text from the program whole;
// one that comes out over the bound is made again with each such text cut to
// fewer bytes, and the cut said in words.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The bound (Exercism's limit for its results, and the same for every format).
constexpr std::size_t report_bytes = 500'000;
// What `keep` is when every text is kept whole.
constexpr std::size_t whole_texts = static_cast<std::size_t>(-1);

// `make(keep)`, with `keep` whole_texts first, then 4000, 2000, ... 250 bytes,
// until what it makes is under `limit` (or the last, at 250).
std::string within(std::size_t limit, const std::function<std::string(std::size_t keep)>& make);

// Text made visible (visible()) cut to at most `keep` bytes, never inside an
// escape or a character, followed by " [cut short]" (and its line feed, where
// it ended in one); as it is when it is no longer than `keep`.
std::string cut_short(const std::string& shown, std::size_t keep);
