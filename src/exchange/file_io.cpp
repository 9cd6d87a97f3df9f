#include "exchange/file_io.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace corvina::exchange {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (!raw) return false;
  std::unique_ptr<std::FILE, FileCloser> file(raw);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), raw) != bytes.size()) {
    return false;
  }
  // A full disk often only shows when the buffered data is flushed.
  return std::fclose(file.release()) == 0;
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
  return "./【文本信息】" + std::string(dateTime) + ".txt";
}

std::string DataPackageFileName(std::string_view dateTime) {
  return "./【数据包】" + std::string(dateTime);
}

}  // namespace corvina::exchange
