// Replacing a file the server rewrites (the user file, later the firmware status) so that a crash, a
// kill or a full disk at any moment leaves either the old file or the new one, never a cut-off mix.
#pragma once

#include <string>
#include <string_view>

namespace rzeb {

// Writes content to a temporary file beside path, flushes it to the disk and renames it over path, then
// syncs the folder so the rename itself survives a power cut. The new file keeps the old one's mode
// (0600 for a new file). On failure path is untouched, the temporary file is removed, false is returned
// and error (when given) says what failed.
bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error = nullptr);

}  // namespace rzeb
