// The share log: a small append-only file beside the store file ("<store>-shares") that
// takes a share run's two steps per row (the row about to be shared, the answer) with one
// write each, so the run waits for the kernel rather than for a database commit. The store's
// writer puts the same steps into the database with its next batch, noting there the number
// of the last step it took; whatever the log holds beyond that number is put in when the
// store is opened next (a killed program), and the log is emptied once the database has
// everything it holds on the disk.
//
// A step is: length, CRC-32 of the rest, then the step's fields. A step cut short or
// damaged (a power cut in the middle of a write) ends the log: nothing after it is read.
// Internal to the store.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/results.h"
#include "queue/row.h"

namespace corvina::store {

struct LoggedStep {
  enum class Kind : std::uint8_t {
    Sharing = 1,   // the row's request goes out next (sharingSince; 0: it did not after all)
    Answered = 2,  // the answer: the cells it wrote (columns) and the row's result
  };
  Kind kind = Kind::Sharing;
  std::uint64_t number = 0;  // 1, 2, 3 ... in the order the steps happened
  std::string account;
  std::int64_t rowKey = 0;  // the row in the store file
  std::int64_t sharingSince = 0;  // Sharing: nanoseconds since 1970
  std::uint16_t columns = 0;      // Answered: bit c set when column c was written
  std::array<std::string, kColumnCount> cells;  // Answered: the written columns' texts
  queue::RowResult result;                      // Answered
};

// The step as the log holds it, length and checksum included.
std::string EncodeStep(const LoggedStep& step);

// The steps of a log's bytes, in order, up to the first that is cut short or damaged.
struct LogContents {
  std::vector<LoggedStep> steps;
  bool damagedTail = false;  // bytes after the last whole step
};
LogContents DecodeSteps(std::string_view bytes);

// The open log file. Appends come from the share runs' threads, emptying from the store's
// writer; the store serialises them.
class ShareLog {
 public:
  // The log of the store file `storeFile`: created (0600) when missing, never through a
  // symbolic link, and only a regular file of this user's. Null with `reason` set otherwise.
  static std::unique_ptr<ShareLog> Open(const std::filesystem::path& storeFile,
                                        std::string& reason);
  static std::filesystem::path PathOf(const std::filesystem::path& storeFile);

  ~ShareLog();
  ShareLog(const ShareLog&) = delete;
  ShareLog& operator=(const ShareLog&) = delete;

  // At most this much of the log is read; the store keeps it far smaller.
  static constexpr std::uint64_t kMaxReadBytes = 64ull << 20;
  // The whole log as it is now (bounded by kMaxReadBytes); nullopt when it cannot be read,
  // with the errno in `error`.
  std::optional<std::string> ReadAll(int& error) const;

  // Adds one encoded step: 0, or the errno of the failed write. A failed write takes back
  // whatever part of the step reached the file; when even that fails, the log refuses
  // every later append (Broken()), since a step after a torn one would never be read.
  int Append(std::string_view encoded, bool sync);
  bool Broken() const { return broken_; }
  std::uint64_t Size() const { return size_; }
  // True when the file was deleted or renamed away since it was opened.
  bool Gone() const;
  // Empties the log (and has the emptied length on the disk). False when it could not.
  bool Empty();
  // Has what was appended on the disk itself.
  int Sync() const;

 private:
  ShareLog(std::filesystem::path path, int fd, std::uint64_t size);
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool broken_ = false;
};

}  // namespace corvina::store
