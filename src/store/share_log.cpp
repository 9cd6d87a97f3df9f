/*
 * Keeps a log of queue steps beside the store file, in a preallocated file mapped into memory, so
 * a step is written by a memory copy and flushed on demand. EncodeStep frames each step as a
 * size-and-CRC header followed by its fields, and DecodeSteps reads frames back up to the first
 * one that fails to check. ShareLog::Open locks the file, reserves its blocks and maps it. Append
 * writes frames one after another, and Sync, SyncRange and Empty flush or wipe them. A log that
 * cannot be locked, reserved or mapped is marked refused, and Append then declines every step.
 */
#include "store/share_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "store/result_codes.h"

namespace corvina::store {
namespace {

// A step larger than this is not one the store wrote (cells are bounded well below it).
constexpr std::uint32_t kMaxStepBytes = 16u << 20;
// Each frame starts with the payload's byte count and then its CRC-32, both uint32.
constexpr std::size_t kHeaderBytes = 2 * sizeof(std::uint32_t);

// The common reflected CRC-32 (polynomial 0xEDB88320, all-ones start and final XOR). Its table is
// built once, on first use.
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
// A uint32 byte count and then the bytes, with no terminator, so zero bytes can be stored too.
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
    // A count larger than what is left fails, so a damaged length cannot read past the payload.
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
  // Fields are read in exactly EncodeStep's order. A short field, an unknown kind, an unknown
  // result code or leftover bytes reject the step.
  if (!in.Get(kind) || !in.Get(step.number) || !in.Get(step.rowKey) || !in.GetText(step.account)) {
    return std::nullopt;
  }
  if (kind == static_cast<std::uint8_t>(LoggedStep::Kind::Sharing)) {
    step.kind = LoggedStep::Kind::Sharing;
    if (!in.Get(step.sharingSince)) return std::nullopt;
  } else if (kind == static_cast<std::uint8_t>(LoggedStep::Kind::Answered)) {
    step.kind = LoggedStep::Kind::Answered;
    if (!in.Get(step.columns)) return std::nullopt;
    // Only the cells whose bit is set were written: columns 0b101 means cells 0 and 2 follow, in
    // that order.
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
    // Unlike the result kind, an unknown failure code does not reject the step; FailureKindOf maps
    // it to Other.
    r.failure.kind = FailureKindOf(failureKind);
    r.failure.number = static_cast<long>(number);
    r.failure.requestSent = sent != 0;
  } else {
    return std::nullopt;
  }
  if (!in.Done()) return std::nullopt;
  return step;
}

}  // namespace

void EncodeStep(const LoggedStep& step, std::string& out) {
  // The eight header bytes are reserved first and filled in once the payload's size and CRC are
  // known. `out` is replaced, not appended to.
  out.assign(kHeaderBytes, '\0');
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
    Put(out,
        static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(r.at.time_since_epoch()).count()));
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
}

std::vector<LoggedStep> DecodeSteps(std::string_view bytes) {
  std::vector<LoggedStep> steps;
  while (bytes.size() >= kHeaderBytes) {
    std::uint32_t size = 0, crc = 0;
    std::memcpy(&size, bytes.data(), sizeof size);
    std::memcpy(&crc, bytes.data() + sizeof size, sizeof crc);
    // Reading stops at the first frame that fails, and only the frames before it are returned. A
    // zero size is where the zero-filled reserved space begins. An oversize count, a frame running
    // past the end, a CRC mismatch or an undecodable payload end the reading the same way.
    if (size == 0 || size > kMaxStepBytes || bytes.size() - kHeaderBytes < size) break;
    const std::string_view payload = bytes.substr(kHeaderBytes, size);
    if (Crc32(payload) != crc) break;
    std::optional<LoggedStep> step = DecodeStep(payload);
    if (!step) break;
    steps.push_back(std::move(*step));
    bytes.remove_prefix(kHeaderBytes + size);
  }
  return steps;
}

std::filesystem::path ShareLog::PathOf(const std::filesystem::path& storeFile) {
  return storeFile.string() + "-shares";
}

std::unique_ptr<ShareLog> ShareLog::Open(const std::filesystem::path& storeFile,
                                         queue::SaveFault& fault) {
  const std::filesystem::path path = PathOf(storeFile);
  // Set first so that every failure below reports which step and which file it was.
  fault.doing = queue::SaveFault::Doing::CheckFile;
  fault.file = path.string();
  // O_NOFOLLOW makes a symbolic link at this path fail with ELOOP instead of being followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fault.systemError = errno;
    fault.cause =
        errno == ELOOP ? queue::SaveFault::Cause::SymbolicLink : queue::SaveFault::Cause::Other;
    return nullptr;
  }
  struct stat st {};
  // Only a regular file owned by the effective user is used. This cause carries no system error.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    fault.cause = queue::SaveFault::Cause::NotOwnFile;
    ::close(fd);
    return nullptr;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  // One writer: a log another store holds (another program, or a second store of this one)
  // is neither read nor written here; this store then commits every step instead.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return std::unique_ptr<ShareLog>(new ShareLog(fd, nullptr, 0, true));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Blocks reserved, not a sparse file: a step copied into the mapping must never meet a
  // full disk (which would end the program rather than fail the step).
  const bool reserved = size >= kCapacity || ::posix_fallocate(fd, 0, kCapacity) == 0;
  // The file is reserved when it already spans kCapacity or fallocate extends it that far. If that
  // fails, an empty file gets no mapping. A non-empty one is mapped as it stands, so its steps can
  // be read, but it is refused for appending.
  const std::size_t length = static_cast<std::size_t>(
      std::min(reserved ? std::max(size, kCapacity) : size, kMaxReadBytes));
  if (length == 0) return std::unique_ptr<ShareLog>(new ShareLog(fd, nullptr, 0, true));
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    // A file system that cannot map files: the store commits every step instead (a log
    // is only ever written through a mapping, so there is nothing here to read either).
    return std::unique_ptr<ShareLog>(new ShareLog(fd, nullptr, 0, true));
  }
  return std::unique_ptr<ShareLog>(new ShareLog(fd, static_cast<char*>(map), length, !reserved));
}

// The log owns `fd` and the mapping. The lock taken in Open lasts until the destructor closes
// `fd`.
ShareLog::ShareLog(int fd, char* map, std::size_t length, bool refused)
    : fd_(fd), map_(map), length_(length), refused_(refused) {}

ShareLog::~ShareLog() {
  if (map_) ::munmap(map_, length_);
  ::close(fd_);
}

std::string_view ShareLog::Contents() const { return {map_, length_}; }

bool ShareLog::Append(std::string_view encoded, bool sync, int& error) {
  error = 0;
  // A refused or full log returns false with `error` 0, which tells it apart from a failed flush.
  // `used_` never passes `length_`, so the subtraction cannot wrap.
  if (refused_ || encoded.size() > length_ - used_) return false;
  std::memcpy(map_ + used_, encoded.data(), encoded.size());
  // On a failed flush the copied bytes are zeroed again and `used_` stays put, so the frame is not
  // counted and the next Append writes over the same place.
  if (sync && (error = SyncRange(used_, used_ + encoded.size())) != 0) {
    std::memset(map_ + used_, 0, encoded.size());
    return false;
  }
  used_ += encoded.size();
  return true;
}

int ShareLog::SyncRange(std::size_t from, std::size_t to) const {
  if (to <= from) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // msync needs a page-aligned address: with 4096-byte pages, from 5000 to 5100 flushes 1004 bytes
  // starting at 4096.
  const std::size_t start = from / page * page;
  return ::msync(map_ + start, to - start, MS_SYNC) == 0 ? 0 : errno;
}

bool ShareLog::Gone() const {
  struct stat st {};
  // True when the file can no longer be examined or has been unlinked while still held open.
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

bool ShareLog::Empty() {
  std::size_t end = used_;
  // Right after Open nothing has been appended, so the end of old contents is the last non-zero
  // byte of the mapping.
  if (end == 0 && map_) {
    // Freshly opened: whatever a killed program left is cleared.
    const std::size_t last = Contents().find_last_not_of('\0');
    end = last == std::string_view::npos ? 0 : last + 1;
  }
  used_ = 0;
  if (end == 0) return true;
  std::memset(map_, 0, end);
  // `used_` is already 0 here, so a failed flush still leaves the log counted as empty.
  return SyncRange(0, end) == 0;
}

// Flushes every frame appended since the log was opened or last emptied.
int ShareLog::Sync() const { return SyncRange(0, used_); }

}  // namespace corvina::store
