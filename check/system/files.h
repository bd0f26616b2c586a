// Files that the checker writes: whole or not at all.
#pragma once

#include <string>

// Writes `text` to `path` whole or not at all: to a temporary name in the same
// folder, then renamed over `path`. Returns false and sets `why` when it could not.
bool write_whole(const std::string& path, const std::string& text, std::string& why);

// Whether a file can be made beside `path`, as write_whole() makes one: tried,
// and removed again. Sets `why` when it cannot.
bool can_write(const std::string& path, std::string& why);
