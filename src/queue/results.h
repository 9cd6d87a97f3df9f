// What share attempts and share runs come to, as values: the result of one row's latest
// attempt (kept by the queue beside the twelve cells, and by the store), which failures leave
// the outcome unknown or end a run, and the counts of a run. The words for them are made by
// the window layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::queue {

// The request had gone out whole and its answer was lost (timed out, broken off or given up
// after sending): the service may have created the link, so the row is neither shared nor
// failed.
bool ResultUnknown(const netdisk::Failure& failure);

// errno answers that say the session or the account cannot share any more (3, -6, -1, 132
// and 9100 to 9500): every later row would fail the same way, so the run ends.
bool EndsSession(const netdisk::Failure& failure);
// Of those, the ones a new sign-in cures (3, -6); the others are the account's own state.
bool SignInLost(const netdisk::Failure& failure);
// Of those, errno 132: the service wants the user to pass a security check first (on its web
// page or phone app), after which the same session works again.
bool SecurityCheckWanted(const netdisk::Failure& failure);

// A failure of the store the queue is kept in, as a value the window layer words: what the
// store was doing, what that comes to, what SQLite (its result code) or the system (errno)
// said, and the file or folder. A share run that meets one stops at once.
struct SaveFault {
  // What the store was doing.
  enum class Doing : std::uint8_t {
    FindPlace,     // finding where its file goes
    CreateFolder,  // creating the file's folder
    CreateFile,
    CheckFile,  // checking that the file is this user's own, and making it private
    Open,       // opening the file with SQLite and setting it up
    Upgrade,    // bringing a file of an older layout up to date
    SetAside,   // renaming a damaged file aside
    OldLog,     // putting in the share log an older version left beside the file
    Read,       // reading the stored queue or the ledger
    Write,      // writing a change or a share step
    Commit,
  };
  // What that comes to.
  enum class Cause : std::uint8_t {
    DiskFull,      // no space left (or the file size limit reached)
    ReadOnly,      // the file or its folder cannot be written (or read)
    FileGone,      // missing, or deleted or replaced while the program used it
    IoError,       // the disk reported an error
    Damaged,       // not a database, or a damaged one
    Busy,          // another program holds the file
    SymbolicLink,  // a symbolic link stands at the path; it is not followed
    NotOwnFile,    // not a regular file, or another user's
    NewerLayout,   // written by a newer version of the program (its layout in `layout`)
    NoPlace,       // neither XDG_DATA_HOME nor HOME is set
    Other,         // see the code and errno
  };
  Doing doing = Doing::Write;
  Cause cause = Cause::Other;
  int sqliteCode = 0;   // SQLite's primary result code; 0: SQLite said nothing
  int systemError = 0;  // errno; 0: none
  long layout = 0;      // NewerLayout: the file's layout number
  std::string file;     // the file or folder concerned; empty for FindPlace
  bool operator==(const SaveFault&) const = default;
};

// The result of a row's latest share attempt, made at `at`.
struct RowResult {
  enum class Kind {
    Shared,    // the link exists: `link`, `code`, `shareId` (0: not known)
    Failed,    // no link: `failure`
    Unknown,   // request sent, answer lost: `failure`; the service may have made the link
    Skipped,   // passed over: the row was already shared
    AsStored,  // a result text kept by an older program that could not be read back
  };
  Kind kind = Kind::Failed;
  WallTime at{};
  std::string link;
  std::string code;
  std::uint64_t shareId = 0;  // the service's id of the share, which cancels it
  netdisk::Failure failure;
  std::string storedText;  // AsStored: the text exactly as it was kept
  // Shared: the link exists but could not be kept on disk (the row's status was left as it
  // was, so it does not count as shared; the link is in the row for exporting).
  bool unsaved = false;
  // What the account's share records said of this row, when they were looked at: Shared or
  // Failed after an unknown result (the link found, or none made), or Skipped because the
  // file already has a working link (`link`).
  enum class Checked { No, LinkFound, NoLink, HasLink };
  Checked checked = Checked::No;
  int matchingRecords = 0;  // LinkFound: how many records matched (the newest was taken)

  static RowResult Shared(WallTime at, std::string link, std::string code,
                          std::uint64_t shareId = 0);
  // Failed, or Unknown when ResultUnknown(failure).
  static RowResult FromFailure(WallTime at, netdisk::Failure failure);
  static RowResult Skipped(WallTime at);
  static RowResult AsStored(std::string text);

  bool operator==(const RowResult&) const = default;
};

// What counts failures as the same: their kind and number (HTTP status, errno).
struct FailureKey {
  netdisk::Failure::Kind kind = netdisk::Failure::Kind::Other;
  long number = 0;
  static FailureKey Of(const netdisk::Failure& failure);
  // A failure of this kind and number, for saying what it was.
  netdisk::Failure AsFailure() const;
  auto operator<=>(const FailureKey&) const = default;
};

// The counts of one share run.
struct RunCounts {
  int total = 0;  // rows the run took at its start (less those passed over as shared)
  int shared = 0;
  int failed = 0;
  int unknown = 0;                     // request sent, answer lost
  int unsaved = 0;                     // of `shared`, links made that could not be kept on disk
  std::map<FailureKey, int> failures;  // failed rows by what they failed with
  int Attempted() const { return shared + failed + unknown; }
  int NotAttempted() const { return total > Attempted() ? total - Attempted() : 0; }
  // What most rows failed with; the first in order on a tie; nothing when none failed.
  std::optional<FailureKey> MostFrequentFailure() const;
};

}  // namespace corvina::queue
