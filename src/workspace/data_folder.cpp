/*
 * Claims the data folder through an exclusive flock on a lock file, and keeps the share options as
 * a small JSON file beside the store. TryClaim makes the folder and limits it to the owner. It
 * then stores the locked descriptor in lock_ until the destructor closes it, and KeepOptions
 * writes only while that descriptor is held. KeptOptions reads the file through ReadSmallFile and
 * parses it without exceptions. It copies each key through Take only when the value has the
 * expected kind, so a damaged field keeps its default. Both option calls hold optionsMutex_ around
 * the file access, so within this process a read and a write of the file never overlap.
 */
#include "workspace/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "exchange/file_io.h"
#include "workspace/choices.h"

namespace corvina::workspace {
namespace {

constexpr const char* kLockName = "corvina.lock";
constexpr const char* kOptionsName = "share-options.json";
// The options are a few hundred bytes; a longer file is not theirs and is not read whole.
constexpr std::size_t kMaxOptionsBytes = 64 * 1024;
// An edit box's text is kept as typed, up to this length (nothing sensible is longer).
constexpr std::size_t kMaxOptionText = 256;

// The file's bytes when it is a regular file of at most `budget` bytes (a link planted at the
// name is not followed); nothing otherwise.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t budget) {
  // O_NOFOLLOW makes the open fail when the final name is a symbolic link; a missing file also
  // ends here with fd < 0.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat info {};
  // fstat checks the descriptor actually opened, not the name, so a file swapped in after this
  // check is not the one judged.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= budget) {
    // The buffer is one byte longer than the budget, so a file that grew after fstat fills it to
    // budget + 1 and is refused below; with the 64 KiB budget, up to 65537 bytes are read.
    std::string bytes(budget + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      // A read interrupted by a signal is retried; any other error, or end of file (0), ends the
      // loop with what was read so far.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Only a read that stayed within the budget yields bytes, trimmed to the count actually read.
    if (got <= budget) out = bytes.substr(0, got);
  }
  ::close(fd);
  return out;
}

// Overwrites `into` only when the key exists and holds a JSON boolean; a number such as 1 leaves
// the default in place.
void Take(const nlohmann::json& from, const char* key, bool& into) {
  const auto it = from.find(key);
  if (it != from.end() && it->is_boolean()) into = it->get<bool>();
}

// A string longer than kMaxOptionText is not cut down: a 300-byte text leaves the field at its
// default.
void Take(const nlohmann::json& from, const char* key, std::string& into) {
  const auto it = from.find(key);
  if (it != from.end() && it->is_string() &&
      it->get_ref<const std::string&>().size() <= kMaxOptionText) {
    into = it->get<std::string>();
  }
}

}  // namespace

DataFolder::DataFolder(std::filesystem::path storeFile) : storeFile_(std::move(storeFile)) {}

DataFolder::~DataFolder() {
  if (lock_ >= 0) ::close(lock_);
}

DataFolder::Claim DataFolder::TryClaim() {
  // A second call while the lock is held returns Ours without opening the lock file again.
  if (lock_ >= 0) return Claim::Ours;
  // An empty store path has no parent folder to make or lock.
  if (storeFile_.empty()) return Claim::Failed;
  const std::filesystem::path folder = Folder();
  std::error_code ec;
  // create_directories also succeeds when the folder already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec) return Claim::Failed;
  // The folder holds the user's queue and links: theirs alone, as the store makes it.
  ::chmod(folder.c_str(), 0700);
  // O_CREAT with mode 0600 makes the lock file on first use, and O_NOFOLLOW refuses a link placed
  // at its name.
  const int fd =
      ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Claim::Failed;
  // LOCK_NB makes flock return at once. EWOULDBLOCK means another process holds the lock; any
  // other error is Failed. The descriptor is closed in both cases, so only a held claim keeps one
  // open.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Claim::Elsewhere : Claim::Failed;
  }
  // The open descriptor is the claim itself: closing it, here in the destructor or at process
  // exit, releases the lock.
  lock_ = fd;
  return Claim::Ours;
}

std::filesystem::path DataFolder::OptionsFile() const { return Folder() / kOptionsName; }

std::optional<queue::ShareOptionValues> DataFolder::KeptOptions() const {
  // Without a store path there is no folder, so there is no options file to read.
  if (storeFile_.empty()) return std::nullopt;
  std::lock_guard lock(optionsMutex_);
  const std::optional<std::string> bytes = ReadSmallFile(OptionsFile(), kMaxOptionsBytes);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
  // malformed text returns nothing instead of throwing.
  const nlohmann::json kept = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!kept.is_object()) return std::nullopt;
  queue::ShareOptionValues options;
  Take(kept, "onlyFailed", options.onlyFailed);
  Take(kept, "customCode", options.customCode);
  Take(kept, "code", options.codeText);
  Take(kept, "randomWait", options.randomWait);
  Take(kept, "wait", options.waitText);
  Take(kept, "waitFrom", options.waitLowerText);
  Take(kept, "waitTo", options.waitUpperText);
  Take(kept, "timedMinutes", options.timedMinutesText);
  Take(kept, "timedRows", options.timedCountText);
  Take(kept, "sizeLimit", options.sizeLimitText);
  Take(kept, "skipShared", options.skipShared);
  if (const auto days = kept.find("validityDays");
      days != kept.end() && days->is_number_integer()) {
    // A day count that maps to no validity, such as 14, keeps the default validity; 0 maps to
    // Permanent.
    options.validity = ValidityOfDays(days->get<long long>()).value_or(options.validity);
  }
  return options;
}

bool DataFolder::KeepOptions(const queue::ShareOptionValues& options) {
  // Writing is refused unless this object holds the lock, so a program that found the folder
  // Elsewhere cannot overwrite the holder's options.
  if (lock_ < 0) return false;
  // The account name is not part of the file, and the validity is written as its day count through
  // ValidityDays.
  const nlohmann::json kept = {
      {"onlyFailed", options.onlyFailed},
      {"customCode", options.customCode},
      {"code", options.codeText},
      {"randomWait", options.randomWait},
      {"wait", options.waitText},
      {"waitFrom", options.waitLowerText},
      {"waitTo", options.waitUpperText},
      {"validityDays", ValidityDays(options.validity)},
      {"timedMinutes", options.timedMinutesText},
      {"timedRows", options.timedCountText},
      {"sizeLimit", options.sizeLimitText},
      {"skipShared", options.skipShared},
  };
  // A text that is not UTF-8 is written replaced rather than failing the whole file.
  const std::string text =
      kept.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The mutex is taken only around the write, after the text has been built.
  std::lock_guard lock(optionsMutex_);
  return static_cast<bool>(exchange::WriteWholeFile(OptionsFile().string(), text));
}

}  // namespace corvina::workspace
