#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes that never leave a half-written file behind.
namespace safefile {

// Writes data to a temporary file beside target, flushes it to disk and renames it over target.
// A target that is a symbolic link is resolved first, so the file it names is replaced. On any
// failure target keeps its old contents, the temporary file is removed and stdext::exception is
// thrown with the cause (e.g. "No space left on device").
void replace(const std::filesystem::path& target, std::string_view data);

// True when path, with every symbolic link of its existing part resolved, lies inside folder.
bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace safefile
