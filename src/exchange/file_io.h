// Whole-file reads and writes for the exports, and the names of the files they write into the
// export folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvina::exchange {

// Why a whole-file write failed: the file it was for, as an absolute path, and the system's
// reason (an errno value: std::errc::no_space_on_device, permission_denied,
// read_only_file_system, is_a_directory, no_such_file_or_directory ...).
struct FileWriteError {
  std::string path;
  std::error_code cause;
};

// A whole-file write's outcome: true when written, otherwise `error` says why.
struct [[nodiscard]] FileWriteResult {
  std::optional<FileWriteError> error;
  explicit operator bool() const { return !error.has_value(); }
};

// Writes `bytes` as the whole file, replacing one of that name: into a new file in the same
// folder, synced, then renamed over the name. The file is the user's alone (mode 0600,
// whatever the umask or the mode of a file it replaces). On failure the name still holds the
// old file (or nothing) and no temporary file is left.
// Before writing, temporary files that an earlier write into the same folder left behind
// (killed in the middle) are removed: regular files of this user named
// "<name>.tmp-<process id>-<number>" whose process is gone. Nothing else is touched.
FileWriteResult WriteWholeFile(const std::string& path, std::string_view bytes);
// The same for content that a writer puts into a file itself: `fill` gets the new file, open
// for writing and empty, by descriptor and by name, writes the whole content through either
// and closes nothing; it returns 0, or an errno value saying why it failed (EIO when the
// writer gives no reason). The file is then synced and renamed as above.
using FileFill = std::function<int(int fd, const std::string& name)>;
FileWriteResult WriteWholeFileWith(const std::string& path, const FileFill& fill);
// Writes all of `bytes` to `fd`, again after an interrupted or partial write: 0 when every
// byte went out, else the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);
// The whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// "./【文本信息】<date-time>.txt", "./【表格】<date-time>.<extension>" (xls, xlsx, csv) and
// "./【数据包】<date-time>" (no extension). The window puts them into the export folder.
std::string TextExportFileName(std::string_view dateTime);
std::string SheetExportFileName(std::string_view dateTime, std::string_view extension);
std::string DataPackageFileName(std::string_view dateTime);

}  // namespace corvina::exchange
