// The share log: a small file beside the store file ("<store>-shares") that takes a share
// run's two steps per row (the row about to be shared, the answer) as they happen, so the
// run waits for neither the disk nor a database commit. The store's writer puts the same
// steps into the database with its next batch, noting there the number of the last step it
// took; whatever the log holds beyond that number is put in when the store is opened next
// (after a killed program), and the log is emptied once the database has everything it
// holds on the disk.
//
// A step is: length, CRC-32 of the rest, then the step's fields; zeros follow the last one.
// A step cut short or damaged (a power cut before the page reached the disk) ends the log:
// nothing after it is read. Internal to the store.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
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
  std::int64_t rowKey = 0;                      // the row in the store file
  std::int64_t sharingSince = 0;                // Sharing: nanoseconds since 1970
  std::uint16_t columns = 0;                    // Answered: bit c set when column c was written
  std::array<std::string, kColumnCount> cells;  // Answered: the written columns' texts
  queue::RowResult result;                      // Answered
};

// The step as the log holds it, length and checksum included, into `out` (its room reused).
void EncodeStep(const LoggedStep& step, std::string& out);
inline std::string EncodeStep(const LoggedStep& step) {
  std::string out;
  EncodeStep(step, out);
  return out;
}

// The steps of a log's bytes, in order, up to the end (a step of length 0: the log's free
// room is zeros) or the first step that is cut short or damaged.
std::vector<LoggedStep> DecodeSteps(std::string_view bytes);

// The open log file, mapped into memory: a step is copied into the mapping, which the kernel
// keeps when the program is killed, so keeping one costs no system call. The file's room is
// reserved on the disk when it is opened (a full disk cannot fail a step later). Appends come
// from the share runs' threads, emptying from the store's writer; the store serialises them.
class ShareLog {
 public:
  // The room for steps between two emptyings; the store empties the log long before.
  static constexpr std::uint64_t kCapacity = 4ull << 20;
  // A longer file (not one this program left) is read this far.
  static constexpr std::uint64_t kMaxReadBytes = 64ull << 20;

  // The log of the store file `storeFile`: created (0600) when missing, never through a
  // symbolic link, and only a regular file of this user's. Null with `fault` set otherwise.
  // When its room cannot be reserved (a full disk) it opens refusing appends (Refused()),
  // with what it holds still readable; when another store holds it, refusing appends and
  // with nothing to read.
  static std::unique_ptr<ShareLog> Open(const std::filesystem::path& storeFile,
                                        queue::SaveFault& fault);
  static std::filesystem::path PathOf(const std::filesystem::path& storeFile);

  ~ShareLog();
  ShareLog(const ShareLog&) = delete;
  ShareLog& operator=(const ShareLog&) = delete;

  // The whole mapping: the steps, then zeros.
  std::string_view Contents() const;

  // Adds one encoded step: true when it is in the log (and with `sync`, on the disk). False
  // when there is no room or the log refuses appends (`error` 0), or when the sync failed
  // (`error` its errno; the step is taken back).
  bool Append(std::string_view encoded, bool sync, int& error);
  bool Refused() const { return refused_; }
  void Refuse() { refused_ = true; }
  std::uint64_t Size() const { return used_; }
  // True when the file was deleted since it was opened.
  bool Gone() const;
  // Empties the log and has that on the disk. False when the disk did not take it (the log
  // is empty for this program all the same).
  bool Empty();
  // Has what was appended on the disk itself: 0 or the errno.
  int Sync() const;

 private:
  ShareLog(int fd, char* map, std::size_t length, bool refused);
  int SyncRange(std::size_t from, std::size_t to) const;
  int fd_ = -1;
  char* map_ = nullptr;
  std::size_t length_ = 0;
  std::size_t used_ = 0;
  bool refused_ = false;
};

}  // namespace corvina::store
