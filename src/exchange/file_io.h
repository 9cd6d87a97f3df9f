// Whole-file reads and writes for the exports, and the names of the files they write into
// the working folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvina::exchange {

// Writes `bytes` as the whole file, replacing one of that name: into a new file in the same
// folder, synced, then renamed over the name. False when that failed; the name then still
// holds the old file (or nothing) and no temporary file is left.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
// The same for content that a writer puts into a file itself: `fill` gets the new file, open
// for writing and empty, by descriptor and by name, writes the whole content through either
// and closes nothing; false when it failed. The file is then synced and renamed as above.
using FileFill = std::function<bool(int fd, const std::string& name)>;
bool WriteWholeFileWith(const std::string& path, const FileFill& fill);
// The whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// "./【文本信息】<date-time>.txt" and "./【数据包】<date-time>" (no extension).
std::string TextExportFileName(std::string_view dateTime);
std::string DataPackageFileName(std::string_view dateTime);

}  // namespace corvina::exchange
