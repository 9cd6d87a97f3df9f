#include "exchange/file_io.h"

#include "text/cell_values.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace corvina::exchange {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

namespace {

// Something that is not a regular file (a device, a pipe) is written in place: renaming a
// new file over it would replace it, not write to it. 0 or the errno of the failed step.
int WriteInPlace(const std::string& path, const FileFill& fill) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  const int written = fill(fd, path);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  return written != 0 ? written : closed;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

bool AllDigits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote a temporary file named "<name>.tmp-<process id>-<number>", as
// WriteWholeFile names them; nothing for any other name.
std::optional<pid_t> TemporaryFileWriter(std::string_view fileName) {
  const auto mark = fileName.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view rest = fileName.substr(mark + kTemporaryMark.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash), 9) ||
      !AllDigits(rest.substr(dash + 1), 10)) {
    return std::nullopt;
  }
  const long pid = std::stol(std::string(rest.substr(0, dash)));
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Temporary files of writes into `folder` that never finished: their process was killed
// in the middle. One whose process still runs may be a write in flight and stays.
void RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder) {
  // A folder of any size is looked through only this far.
  constexpr int kMostEntries = 100000;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  int seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++seen > kMostEntries) break;
    const auto writer = TemporaryFileWriter(entry->d_name);
    if (!writer || !(::kill(*writer, 0) != 0 && errno == ESRCH)) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

FileWriteResult WriteWholeFile(const std::string& path, std::string_view bytes) {
  return WriteWholeFileWith(path,
                            [bytes](int fd, const std::string&) { return WriteAll(fd, bytes); });
}

FileWriteResult WriteWholeFileWith(const std::string& path, const FileFill& fill) {
  const auto failed = [&](int error) {
    std::error_code ec;
    std::filesystem::path shown = std::filesystem::absolute(path, ec);
    if (ec) shown = path;
    return FileWriteResult{FileWriteError{shown.lexically_normal().string(),
                                          std::error_code(error, std::generic_category())}};
  };
  // A link is followed, so that the file it names is replaced rather than the link.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  if (ec) target = path;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    const int error = WriteInPlace(target, fill);
    return error == 0 ? FileWriteResult{} : failed(error);
  }
  RemoveLeftoverTemporaryFiles(target.parent_path());
  // The bytes go to a new file beside the target first and replace it only once they are
  // all on the disk: a failed write leaves the old file as it was and no part of the new one.
  static std::atomic<unsigned> counter{0};
  const std::string temporary = target.string() + std::string(kTemporaryMark) +
                                std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  // Exactly 0600: the links and codes inside are the user's alone, and a umask that takes
  // the owner's own bits would leave a file the user cannot read back.
  ::fchmod(fd, 0600);
  int error = fill(fd, temporary);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(error);
  }
  // The rename itself is kept by syncing the folder.
  const int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::FILE* raw = std::fopen(path.c_str(), "rb");
  if (!raw) return std::nullopt;
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  // Read into one block of the file's size; keep reading in case it grew meanwhile.
  struct stat info {};
  std::string bytes;
  if (fstat(fileno(raw), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.resize(static_cast<size_t>(info.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), raw));
  }
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, raw);
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(raw)) return std::nullopt;
  return bytes;
}

std::string TextExportFileName(std::string_view dateTime) {
  return "./" + std::string(cells::kTextExportPrefix) + std::string(dateTime) + ".txt";
}

std::string SheetExportFileName(std::string_view dateTime, std::string_view extension) {
  return "./" + std::string(cells::kSheetExportPrefix) + std::string(dateTime) + "." +
         std::string(extension);
}

std::string DataPackageFileName(std::string_view dateTime) {
  return "./" + std::string(cells::kDataPackagePrefix) + std::string(dateTime);
}

}  // namespace corvina::exchange
