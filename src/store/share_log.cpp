#include "store/share_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

#include "store/result_codes.h"

namespace corvina::store {
namespace {

// A step larger than this is not one the store wrote (cells are bounded well below it).
constexpr std::uint32_t kMaxStepBytes = 16u << 20;
constexpr std::size_t kHeaderBytes = 2 * sizeof(std::uint32_t);

std::uint32_t Crc32(std::string_view bytes) {
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Numbers in this machine's byte order: the log never leaves the machine that wrote it.
template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void PutText(std::string& out, std::string_view text) {
  Put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool Get(T& value) {
    if (bytes_.size() < sizeof value) return false;
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return true;
  }
  bool GetText(std::string& text) {
    std::uint32_t size = 0;
    if (!Get(size) || bytes_.size() < size) return false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  bool Done() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

std::optional<LoggedStep> DecodeStep(std::string_view payload) {
  Reader in(payload);
  LoggedStep step;
  std::uint8_t kind = 0;
  if (!in.Get(kind) || !in.Get(step.number) || !in.Get(step.rowKey) || !in.GetText(step.account)) {
    return std::nullopt;
  }
  if (kind == static_cast<std::uint8_t>(LoggedStep::Kind::Sharing)) {
    step.kind = LoggedStep::Kind::Sharing;
    if (!in.Get(step.sharingSince)) return std::nullopt;
  } else if (kind == static_cast<std::uint8_t>(LoggedStep::Kind::Answered)) {
    step.kind = LoggedStep::Kind::Answered;
    if (!in.Get(step.columns)) return std::nullopt;
    for (int c = 0; c < kColumnCount; ++c) {
      if ((step.columns & (1u << c)) && !in.GetText(step.cells[c])) return std::nullopt;
    }
    queue::RowResult& r = step.result;
    std::uint8_t resultKind = 0, failureKind = 0, sent = 0;
    std::int64_t at = 0, number = 0;
    if (!in.Get(resultKind) || !in.Get(at) || !in.GetText(r.link) || !in.GetText(r.code) ||
        !in.Get(r.shareId) || !in.Get(failureKind) || !in.Get(number) || !in.Get(sent) ||
        !in.GetText(r.failure.message) || !in.GetText(r.storedText)) {
      return std::nullopt;
    }
    const auto known = ResultKindOf(resultKind);
    if (!known) return std::nullopt;
    r.kind = *known;
    r.at = queue::WallTime(
        std::chrono::duration_cast<queue::WallTime::duration>(std::chrono::nanoseconds(at)));
    r.failure.kind = FailureKindOf(failureKind);
    r.failure.number = static_cast<long>(number);
    r.failure.requestSent = sent != 0;
  } else {
    return std::nullopt;
  }
  if (!in.Done()) return std::nullopt;
  return step;
}

std::string SystemMessage(int error) { return std::generic_category().message(error); }

}  // namespace

std::string EncodeStep(const LoggedStep& step) {
  std::string out(kHeaderBytes, '\0');
  Put(out, static_cast<std::uint8_t>(step.kind));
  Put(out, step.number);
  Put(out, step.rowKey);
  PutText(out, step.account);
  if (step.kind == LoggedStep::Kind::Sharing) {
    Put(out, step.sharingSince);
  } else {
    Put(out, step.columns);
    for (int c = 0; c < kColumnCount; ++c) {
      if (step.columns & (1u << c)) PutText(out, step.cells[c]);
    }
    const queue::RowResult& r = step.result;
    Put(out, static_cast<std::uint8_t>(ResultKindCode(r.kind)));
    Put(out, static_cast<std::int64_t>(
                 std::chrono::duration_cast<std::chrono::nanoseconds>(r.at.time_since_epoch())
                     .count()));
    PutText(out, r.link);
    PutText(out, r.code);
    Put(out, r.shareId);
    Put(out, static_cast<std::uint8_t>(FailureKindCode(r.failure.kind)));
    Put(out, static_cast<std::int64_t>(r.failure.number));
    Put(out, static_cast<std::uint8_t>(r.failure.requestSent ? 1 : 0));
    PutText(out, r.failure.message);
    PutText(out, r.storedText);
  }
  const std::string_view payload = std::string_view(out).substr(kHeaderBytes);
  const auto size = static_cast<std::uint32_t>(payload.size());
  const std::uint32_t crc = Crc32(payload);
  std::memcpy(out.data(), &size, sizeof size);
  std::memcpy(out.data() + sizeof size, &crc, sizeof crc);
  return out;
}

LogContents DecodeSteps(std::string_view bytes) {
  LogContents contents;
  while (!bytes.empty()) {
    std::uint32_t size = 0, crc = 0;
    if (bytes.size() < kHeaderBytes) break;
    std::memcpy(&size, bytes.data(), sizeof size);
    std::memcpy(&crc, bytes.data() + sizeof size, sizeof crc);
    if (size > kMaxStepBytes || bytes.size() - kHeaderBytes < size) break;
    const std::string_view payload = bytes.substr(kHeaderBytes, size);
    if (Crc32(payload) != crc) break;
    std::optional<LoggedStep> step = DecodeStep(payload);
    if (!step) break;
    contents.steps.push_back(std::move(*step));
    bytes.remove_prefix(kHeaderBytes + size);
  }
  contents.damagedTail = !bytes.empty();
  return contents;
}

std::filesystem::path ShareLog::PathOf(const std::filesystem::path& storeFile) {
  return storeFile.string() + "-shares";
}

std::unique_ptr<ShareLog> ShareLog::Open(const std::filesystem::path& storeFile,
                                         std::string& reason) {
  const std::filesystem::path path = PathOf(storeFile);
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    reason = errno == ELOOP ? path.string() + " is a symbolic link; it is not opened"
                            : "cannot open " + path.string() + ": " + SystemMessage(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    reason = path.string() + " is not a regular file of this user's";
    ::close(fd);
    return nullptr;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return std::unique_ptr<ShareLog>(new ShareLog(path, fd, static_cast<std::uint64_t>(st.st_size)));
}

ShareLog::ShareLog(std::filesystem::path path, int fd, std::uint64_t size)
    : path_(std::move(path)), fd_(fd), size_(size) {}

ShareLog::~ShareLog() { ::close(fd_); }

std::optional<std::string> ShareLog::ReadAll(int& error) const {
  std::string bytes;
  const std::uint64_t want = std::min<std::uint64_t>(size_, kMaxReadBytes);
  bytes.resize(want);
  std::uint64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, bytes.data() + got, want - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

int ShareLog::Append(std::string_view encoded, bool sync) {
  if (broken_) return EIO;
  std::size_t done = 0;
  int error = 0;
  while (done < encoded.size()) {
    const ssize_t n = ::write(fd_, encoded.data() + done, encoded.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!error && sync && ::fdatasync(fd_) != 0) error = errno;
  if (error) {
    if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) broken_ = true;
    return error;
  }
  size_ += encoded.size();
  return 0;
}

bool ShareLog::Gone() const {
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

bool ShareLog::Empty() {
  if (::ftruncate(fd_, 0) != 0 || ::fdatasync(fd_) != 0) return false;
  size_ = 0;
  broken_ = false;
  return true;
}

int ShareLog::Sync() const { return ::fdatasync(fd_) == 0 ? 0 : errno; }

}  // namespace corvina::store
