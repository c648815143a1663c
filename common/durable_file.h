#pragma once
// Replaces a file whole or not at all, and durably: once this returns true
// the new contents survive a crash or a power cut, and a reader never sees a
// half-written file.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

// Writes `bytes` to a temporary file created exclusively beside `path`,
// flushes it to disk, renames it over `path` and flushes the folder, so the
// rename itself is on disk too. False (with the reason in `error`) when any
// step failed; `path` is then as it was.
bool writeFileDurably(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Removes the temporary files a write of `path` left beside it when the
// process died before the rename (`path` followed by "." and six letters or
// digits); nothing else in the folder is touched. Call it before anything
// writes `path`. Returns the names removed.
std::vector<std::string> removeLeftoverTemporaries(const std::string& path);

} // namespace lirune
