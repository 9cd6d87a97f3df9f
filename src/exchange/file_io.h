// Whole-file reads and writes for the exports, and the names of the files they write into
// the working folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvina::exchange {

// Writes `bytes` as the whole file, replacing one of that name: into a new file in the same
// folder, synced, then renamed over the name. False when that failed; the name then still
// holds the old file (or nothing) and no temporary file is left.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
// The whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// "./【文本信息】<date-time>.txt" and "./【数据包】<date-time>" (no extension).
std::string TextExportFileName(std::string_view dateTime);
std::string DataPackageFileName(std::string_view dateTime);

}  // namespace corvina::exchange
