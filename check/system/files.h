// Files that the checker writes: whole or not at all.
#pragma once

#include <string>

// Writes `text` to `path` whole or not at all: to a temporary name in the same
// folder, then renamed over `path`. Returns false and sets `why` when it could not.
bool write_whole(const std::string& path, const std::string& text, std::string& why);

// Whether this process may write in `folder` (where the system can tell).
bool folder_writable(const std::string& folder);
