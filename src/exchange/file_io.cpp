#include "exchange/file_io.h"

#include "text/cell_values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Something that is not a regular file (a device, a pipe) is written in place: renaming a
// new file over it would replace it, not write to it.
bool WriteInPlace(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  return ::close(fd) == 0 && written;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  // A link is followed, so that the file it names is replaced rather than the link.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  if (ec) target = path;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return !S_ISDIR(info.st_mode) && WriteInPlace(target, bytes);
  }
  // The bytes go to a new file beside the target first and replace it only once they are
  // all on the disk: a failed write leaves the old file as it was and no part of the new one.
  static std::atomic<unsigned> counter{0};
  const std::string temporary = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // A file that replaces another keeps its permissions.
  if (::stat(target.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is kept by syncing the folder.
  const int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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

std::string DataPackageFileName(std::string_view dateTime) {
  return "./" + std::string(cells::kDataPackagePrefix) + std::string(dateTime);
}

}  // namespace corvina::exchange
