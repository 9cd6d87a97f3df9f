#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

#include "store/result_codes.h"
#include "store/share_log.h"
#include "text/cell_values.h"
#include "text/date_time.h"

namespace corvina::store {
namespace fs = std::filesystem;
using queue::RowId;

namespace {

// Changes wait at most this long for company before they are committed, which keeps
// "reported" and "in the file" less than a second apart even on a slow disk.
constexpr auto kBatchDelay = std::chrono::milliseconds(200);
// A batch this large is committed at once.
constexpr std::size_t kBatchOps = 20000;

// Every statement the store runs; data only ever goes in through bound parameters.
//
// A row's result is kept as codes: result_kind (ResultKindCode), result_at (nanoseconds since
// 1970), the failure's kind (FailureKindCode), number, whether the request had gone out, and
// the service's message. `result` holds text only for a result an older program kept as a
// sentence that could not be read back (kind AsStored); link and code are in c3 and c4, the
// share's id in share_id (0: not known).
//
// The ledger keeps the id of each link's share in share_id, which cancels it; a link
// recorded before ids were kept has none (NULL). It notes in cancelled_at (seconds since
// 1970) when the program cancelled a link; NULL while it has not.
//
// user_version tells the layout: 0 is the first one (the result a sentence in `result`), 1
// the typed results without share ids, 2 without the being-shared mark and the ledger's
// cancel time, 3 with one of the two, kSchemaVersion the present one. An older file is
// brought up to date when it is opened.
//
// share_log_state holds the number of the last share log step the file has taken (see
// share_log.h); a file without it has taken none.
//
// sharing_since (nanoseconds since 1970, 0 when not) marks a row whose share request was about
// to go out: it is set and committed before the request and cleared with the answer's result,
// so a row found with it set was being shared when the program stopped.
constexpr int kSchemaVersion = 4;
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS queue_row("
    " account TEXT NOT NULL, row_key INTEGER NOT NULL,"
    " c0 TEXT NOT NULL DEFAULT '', c1 TEXT NOT NULL DEFAULT '', c2 TEXT NOT NULL DEFAULT '',"
    " c3 TEXT NOT NULL DEFAULT '', c4 TEXT NOT NULL DEFAULT '', c5 TEXT NOT NULL DEFAULT '',"
    " c6 TEXT NOT NULL DEFAULT '', c7 TEXT NOT NULL DEFAULT '', c8 TEXT NOT NULL DEFAULT '',"
    " c9 TEXT NOT NULL DEFAULT '', c10 TEXT NOT NULL DEFAULT '', c11 TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL DEFAULT '',"
    " result_kind INTEGER NOT NULL DEFAULT 0, result_at INTEGER NOT NULL DEFAULT 0,"
    " failure_kind INTEGER NOT NULL DEFAULT 0, failure_number INTEGER NOT NULL DEFAULT 0,"
    " request_sent INTEGER NOT NULL DEFAULT 0, service_message TEXT NOT NULL DEFAULT '',"
    " share_id INTEGER NOT NULL DEFAULT 0,"
    " sharing_since INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(account, row_key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS ledger("
    " id INTEGER PRIMARY KEY, recorded_at INTEGER NOT NULL, account TEXT NOT NULL,"
    " c1 TEXT NOT NULL, c2 TEXT NOT NULL, c3 TEXT NOT NULL, c4 TEXT NOT NULL,"
    " c5 TEXT NOT NULL, c6 TEXT NOT NULL, c7 TEXT NOT NULL, c8 TEXT NOT NULL,"
    " c9 TEXT NOT NULL, c10 TEXT NOT NULL, c11 TEXT NOT NULL, share_id INTEGER,"
    " cancelled_at INTEGER,"
    " UNIQUE(account, c3));"
    "CREATE TABLE IF NOT EXISTS write_probe(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS share_log_state("
    " id INTEGER PRIMARY KEY CHECK(id = 1), applied INTEGER NOT NULL);";
// A store that opens but cannot write (full disk, read-only file or folder) is found when it
// is opened, not at the first share: one small committed write.
constexpr const char* kWriteProbe =
    "BEGIN IMMEDIATE;"
    "INSERT OR REPLACE INTO write_probe(id, at) VALUES(1, CAST(strftime('%s','now') AS INTEGER));"
    "COMMIT;";
constexpr const char* kUserVersion = "PRAGMA user_version";
// The typed result columns a version-0 file lacks.
constexpr const char* kAddResultColumns =
    "ALTER TABLE queue_row ADD COLUMN result_kind INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE queue_row ADD COLUMN result_at INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE queue_row ADD COLUMN failure_kind INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE queue_row ADD COLUMN failure_number INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE queue_row ADD COLUMN request_sent INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE queue_row ADD COLUMN service_message TEXT NOT NULL DEFAULT '';";
// The share ids a file of layout 0 or 1 lacks.
constexpr const char* kAddQueueShareId =
    "ALTER TABLE queue_row ADD COLUMN share_id INTEGER NOT NULL DEFAULT 0";
constexpr const char* kAddLedgerShareId = "ALTER TABLE ledger ADD COLUMN share_id INTEGER";
constexpr const char* kHasResultKind =
    "SELECT count(*) FROM pragma_table_info('queue_row') WHERE name='result_kind'";
constexpr const char* kHasQueueShareId =
    "SELECT count(*) FROM pragma_table_info('queue_row') WHERE name='share_id'";
constexpr const char* kHasLedgerShareId =
    "SELECT count(*) FROM pragma_table_info('ledger') WHERE name='share_id'";
constexpr const char* kAddSharingSince =
    "ALTER TABLE queue_row ADD COLUMN sharing_since INTEGER NOT NULL DEFAULT 0";
constexpr const char* kHasSharingSince =
    "SELECT count(*) FROM pragma_table_info('queue_row') WHERE name='sharing_since'";
// The cancel time a file of layout 0 to 3 lacks.
constexpr const char* kAddLedgerCancelledAt = "ALTER TABLE ledger ADD COLUMN cancelled_at INTEGER";
constexpr const char* kHasLedgerCancelledAt =
    "SELECT count(*) FROM pragma_table_info('ledger') WHERE name='cancelled_at'";
constexpr const char* kSelectOldResults =
    "SELECT account,row_key,result FROM queue_row WHERE result<>''";
constexpr const char* kJournalMode = "PRAGMA journal_mode=WAL";
constexpr const char* kQuickCheck = "PRAGMA quick_check";
// Commits reach the file at once (a killed program loses nothing committed); the log is
// synced to the disk at least once a second by a checkpoint (see kSyncInterval), so a power
// cut costs at most about a second, without a disk sync on every share result.
constexpr const char* kSynchronous = "PRAGMA synchronous=NORMAL";
// Every commit synced to the disk before it returns (Durability::EveryCommit).
constexpr const char* kSynchronousFull = "PRAGMA synchronous=FULL";
constexpr auto kSyncInterval = std::chrono::seconds(1);
constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kDeleteAccountRows = "DELETE FROM queue_row WHERE account=?1";
// A new row has no result: every result column keeps its default.
constexpr const char* kInsertRow =
    "INSERT OR REPLACE INTO queue_row(account,row_key,c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11)"
    " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)";
constexpr const char* kSelectLogApplied = "SELECT applied FROM share_log_state WHERE id=1";
constexpr const char* kSetLogApplied =
    "INSERT OR REPLACE INTO share_log_state(id, applied) VALUES(1, ?1)";
constexpr const char* kDeleteRow = "DELETE FROM queue_row WHERE account=?1 AND row_key=?2";
constexpr const char* kCountRows = "SELECT count(*) FROM queue_row WHERE account=?1";
constexpr const char* kSelectRows =
    "SELECT c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,row_key,"
    " result_kind,result_at,failure_kind,failure_number,request_sent,service_message,result,"
    " share_id, sharing_since FROM queue_row WHERE account=?1 ORDER BY row_key";
constexpr int kRowKeyColumn = kColumnCount;  // in kSelectRows; the result columns follow it
constexpr const char* kUpdateResult =
    "UPDATE queue_row SET result_kind=?3,result_at=?4,failure_kind=?5,failure_number=?6,"
    "request_sent=?7,service_message=?8,result=?9,share_id=?10,sharing_since=0"
    " WHERE account=?1 AND row_key=?2";
constexpr const char* kMarkSharing =
    "UPDATE queue_row SET sharing_since=?3 WHERE account=?1 AND row_key=?2";
// The cells a write touches, set by one statement: "UPDATE queue_row SET c2=?3,c3=?4 WHERE
// account=?1 AND row_key=?2" for columns 2 and 3. Only the fixed column names go into the
// text, never data.
std::string UpdateCellsText(std::uint16_t columns) {
  std::string text = "UPDATE queue_row SET ";
  int parameter = 3;
  for (int c = 0; c < kColumnCount; ++c) {
    if (!(columns & (1u << c))) continue;
    if (parameter > 3) text += ',';
    text += 'c' + std::to_string(c) + "=?" + std::to_string(parameter++);
  }
  return text + " WHERE account=?1 AND row_key=?2";
}
constexpr const char* kRecordLink =
    "INSERT OR IGNORE INTO ledger(recorded_at,account,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11)"
    " SELECT ?3,account,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11 FROM queue_row"
    " WHERE account=?1 AND row_key=?2 AND c2=?4 AND c3<>''";
// A share result's id reaches the ledger entry its cells made (the cells come first).
constexpr const char* kRecordShareId =
    "UPDATE ledger SET share_id=?3 WHERE account=?1 AND c3=?2 AND share_id IS NULL";
constexpr const char* kSelectLedger =
    "SELECT c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,share_id,cancelled_at FROM ledger ORDER BY id";
constexpr const char* kSelectLedgerOf =
    "SELECT c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,share_id,cancelled_at FROM ledger"
    " WHERE account=?1 ORDER BY id";
constexpr int kLedgerShareIdColumn = kColumnCount - 1;  // in kSelectLedger
constexpr int kLedgerCancelledAtColumn = kColumnCount;
// The first cancel of a link is the one noted.
constexpr const char* kNoteCancelled =
    "UPDATE ledger SET cancelled_at=?3 WHERE account=?1 AND c3=?2 AND cancelled_at IS NULL";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

using Fault = queue::SaveFault;
using Doing = Fault::Doing;
using Cause = Fault::Cause;

// What an errno comes to.
Cause CauseOfErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Cause::DiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return Cause::ReadOnly;
    case EIO: return Cause::IoError;
    case ENOENT:
    case ESTALE: return Cause::FileGone;
    case ELOOP: return Cause::SymbolicLink;
    default: return Cause::Other;
  }
}

Fault SystemFault(Doing doing, int error, const fs::path& file) {
  Fault fault;
  fault.doing = doing;
  fault.cause = CauseOfErrno(error);
  fault.systemError = error;
  fault.file = file.string();
  return fault;
}

// A fault the store finds itself, with no code behind it.
Fault FoundFault(Doing doing, Cause cause, const fs::path& file) {
  Fault fault;
  fault.doing = doing;
  fault.cause = cause;
  fault.file = file.string();
  return fault;
}

// What a failed SQLite call comes to: `code` its result (the connection's last by default),
// with the errno behind it where the file system failed.
Fault SqlFault(Doing doing, sqlite3* db, int code, const fs::path& file) {
  Fault fault;
  fault.doing = doing;
  fault.sqliteCode = code & 0xFF;
  fault.file = file.string();
  const bool systemFailed = fault.sqliteCode == SQLITE_IOERR ||
                            fault.sqliteCode == SQLITE_CANTOPEN || fault.sqliteCode == SQLITE_FULL;
  if (db && systemFailed) fault.systemError = sqlite3_system_errno(db);
  switch (fault.sqliteCode) {
    case SQLITE_FULL: fault.cause = Cause::DiskFull; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: fault.cause = Cause::ReadOnly; break;
    case SQLITE_IOERR: {
      // A write cut short by a full disk or the file size limit is a full disk to the user.
      const Cause cause = CauseOfErrno(fault.systemError);
      fault.cause = cause == Cause::DiskFull ? cause : Cause::IoError;
      break;
    }
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: fault.cause = Cause::Damaged; break;
    case SQLITE_CANTOPEN:
      fault.cause = fault.systemError ? CauseOfErrno(fault.systemError) : Cause::FileGone;
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: fault.cause = Cause::Busy; break;
    default: fault.cause = Cause::Other; break;
  }
  return fault;
}
Fault SqlFault(Doing doing, sqlite3* db, const fs::path& file) {
  return SqlFault(doing, db, db ? sqlite3_errcode(db) : SQLITE_NOMEM, file);
}

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* text) : db_(db) {
    if (sqlite3_prepare_v3(db, text, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  bool Ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // Runs to completion; SQLITE_DONE on success.
  int Run() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt_);
    return rc;
  }
  int Step() { return sqlite3_step(stmt_); }
  void Reset() { sqlite3_reset(stmt_); }
  std::string_view Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string_view();
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

struct Opened {
  DbHandle db;
  int code = SQLITE_OK;  // the failing result code, for telling damage from other failures
  Fault fault;           // why not, when db is null
};

// Runs a statement that returns one text row (pragmas); nullopt on failure, with `code` set.
std::optional<std::string> OneText(sqlite3* db, const char* sql, int& code) {
  Statement st(db, sql);
  if (!st.Ok()) {
    code = sqlite3_errcode(db);
    return std::nullopt;
  }
  const int rc = st.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    code = rc;
    return std::nullopt;
  }
  std::string text(rc == SQLITE_ROW ? st.Text(0) : std::string_view());
  st.Reset();
  return text;
}

// Share ids are 64-bit numbers as the service writes them; SQLite keeps signed 64-bit
// integers, so the bits are kept as they are.
std::int64_t StoredShareId(std::uint64_t id) { return static_cast<std::int64_t>(id); }

// Binds ?1 account, ?2 row_key and ?3 to ?10 the result columns of kUpdateResult. The texts
// are bound in place: `result` must outlive the statement's run.
Statement& BindResult(Statement& st, std::string_view account, std::int64_t key,
                      const queue::RowResult& result) {
  using Kind = queue::RowResult::Kind;
  const bool failed = result.kind == Kind::Failed || result.kind == Kind::Unknown;
  const auto at =
      std::chrono::duration_cast<std::chrono::nanoseconds>(result.at.time_since_epoch());
  return st.Bind(1, account)
      .Bind(2, key)
      .Bind(3, std::int64_t{ResultKindCode(result.kind)})
      .Bind(4, std::int64_t{at.count()})
      .Bind(5, std::int64_t{failed ? FailureKindCode(result.failure.kind) : 0})
      .Bind(6, std::int64_t{failed ? result.failure.number : 0})
      .Bind(7, std::int64_t{failed && result.failure.requestSent ? 1 : 0})
      .Bind(8, failed ? std::string_view(result.failure.message) : std::string_view())
      .Bind(9, result.kind == Kind::AsStored ? std::string_view(result.storedText)
                                             : std::string_view())
      .Bind(10, StoredShareId(result.kind == Kind::Shared ? result.shareId : 0));
}

// The result columns of a kSelectRows row; link and code of a shared row are its cells.
std::optional<queue::RowResult> ResultFrom(const Statement& st, const QueueRow& cells) {
  using Kind = queue::RowResult::Kind;
  if (const std::int64_t since = st.Int(kRowKeyColumn + 9); since != 0) {
    // Its request was about to go out, or out, when the program stopped: the service may
    // have made the link.
    netdisk::Failure stopped;
    stopped.kind = netdisk::Failure::Kind::Interrupted;
    stopped.requestSent = true;
    return queue::RowResult::FromFailure(
        queue::WallTime(
            std::chrono::duration_cast<queue::WallTime::duration>(std::chrono::nanoseconds(since))),
        std::move(stopped));
  }
  const auto kind = ResultKindOf(st.Int(kRowKeyColumn + 1));
  if (!kind) return std::nullopt;
  queue::RowResult result;
  result.kind = *kind;
  result.at = queue::WallTime(std::chrono::duration_cast<queue::WallTime::duration>(
      std::chrono::nanoseconds(st.Int(kRowKeyColumn + 2))));
  switch (*kind) {
    case Kind::Shared:
      result.link = cells[kLink];
      result.code = cells[kCode];
      result.shareId = static_cast<std::uint64_t>(st.Int(kRowKeyColumn + 8));
      break;
    case Kind::Failed:
    case Kind::Unknown:
      result.failure.kind = FailureKindOf(st.Int(kRowKeyColumn + 3));
      result.failure.number = static_cast<long>(st.Int(kRowKeyColumn + 4));
      result.failure.requestSent = st.Int(kRowKeyColumn + 5) != 0;
      result.failure.message = st.Text(kRowKeyColumn + 6);
      break;
    case Kind::AsStored:
      result.at = {};
      result.storedText = st.Text(kRowKeyColumn + 7);
      break;
    case Kind::Skipped: break;
  }
  return result;
}

// The number a text ends with after `prefix` and before `suffix`, all of it digits (a minus
// first allowed); nullopt otherwise.
std::optional<long> NumberBetween(std::string_view text, std::string_view prefix,
                                  std::string_view suffix) {
  if (text.size() < prefix.size() + suffix.size() || text.substr(0, prefix.size()) != prefix ||
      text.substr(text.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The failure an older program's reason words stood for; words it is not known to have
// written are kept as the failure's message.
netdisk::Failure ReadOldReason(std::string_view reason) {
  namespace old = cells::stored_results;
  using Kind = netdisk::Failure::Kind;
  netdisk::Failure failure;
  if (const auto n = NumberBetween(reason, old::kHttpStatusPrefix, "")) {
    failure.kind = Kind::HttpStatus;
    failure.number = *n;
    return failure;
  }
  if (const std::size_t at = reason.rfind(old::kErrnoOpen); at != std::string_view::npos) {
    if (const auto n = NumberBetween(reason.substr(at), old::kErrnoOpen, old::kErrnoClose)) {
      failure.kind = Kind::ServiceErrno;
      failure.number = *n;
      return failure;
    }
  }
  static constexpr std::pair<std::string_view, Kind> kWords[] = {
      {old::kConnect, Kind::Connect},   {old::kCertificate, Kind::Certificate},
      {old::kTimeout, Kind::Timeout},   {old::kBrokenOff, Kind::BrokenOff},
      {old::kTooLarge, Kind::TooLarge}, {old::kNotJson, Kind::NotJson},
      {old::kBadItem, Kind::BadItem},   {old::kCancelled, Kind::Cancelled},
      {old::kNotSent, Kind::Other}};
  for (const auto& [words, kind] : kWords) {
    if (reason == words) {
      failure.kind = kind;
      return failure;
    }
  }
  failure.kind = Kind::Other;
  failure.message = std::string(reason);
  return failure;
}

}  // namespace

std::optional<queue::RowResult> ReadStoredResultText(std::string_view text) {
  namespace old = cells::stored_results;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto at = ReadDateTimeText(text.substr(0, space));
  if (!at) return std::nullopt;
  const std::string_view rest = text.substr(space + 1);
  if (rest == cells::kShared) return queue::RowResult::Shared(*at, {}, {});
  queue::RowResult result;
  result.at = *at;
  if (rest.substr(0, old::kFailed.size()) == old::kFailed) {
    result.kind = queue::RowResult::Kind::Failed;
    result.failure = ReadOldReason(rest.substr(old::kFailed.size()));
    // Only an HTTP status came with the request gone out whole; the rest said so otherwise
    // by being unknown, or arose before sending.
    result.failure.requestSent = result.failure.kind == netdisk::Failure::Kind::HttpStatus;
    return result;
  }
  if (rest.size() >= old::kUnknown.size() + old::kUnknownTail.size() &&
      rest.substr(0, old::kUnknown.size()) == old::kUnknown &&
      rest.substr(rest.size() - old::kUnknownTail.size()) == old::kUnknownTail) {
    result.kind = queue::RowResult::Kind::Unknown;
    result.failure = ReadOldReason(rest.substr(
        old::kUnknown.size(), rest.size() - old::kUnknown.size() - old::kUnknownTail.size()));
    result.failure.requestSent = true;
    return result;
  }
  return std::nullopt;
}

namespace {

// Adds a column that a file of an older layout lacks; `has` counts it.
bool AddColumnIfMissing(sqlite3* db, const char* has, const char* add) {
  int code = SQLITE_OK;
  const auto count = OneText(db, has, code);
  if (!count) return false;
  return *count != "0" || sqlite3_exec(db, add, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Brings a file of an older layout up to the present one, in one transaction: the typed
// result columns added and each result sentence read back into them (or kept as it was),
// for a file of the first layout; the share-id columns, the ledger's cancel time, left
// empty; the being-shared mark.
std::optional<Fault> Upgrade(sqlite3* db, bool firstLayout, const fs::path& file) {
  auto fail = [&] {
    const Fault fault = SqlFault(Doing::Upgrade, db, file);
    sqlite3_exec(db, kRollback, nullptr, nullptr, nullptr);
    return fault;
  };
  if (sqlite3_exec(db, kBegin, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return SqlFault(Doing::Upgrade, db, file);
  }
  if (!AddColumnIfMissing(db, kHasResultKind, kAddResultColumns)) {
    return fail();
  }
  if (!AddColumnIfMissing(db, kHasQueueShareId, kAddQueueShareId) ||
      !AddColumnIfMissing(db, kHasLedgerShareId, kAddLedgerShareId)) {
    return fail();
  }
  if (!AddColumnIfMissing(db, kHasSharingSince, kAddSharingSince)) {
    return fail();
  }
  if (!AddColumnIfMissing(db, kHasLedgerCancelledAt, kAddLedgerCancelledAt)) {
    return fail();
  }
  struct Old {
    std::string account;
    std::int64_t key;
    std::string text;
  };
  std::vector<Old> olds;
  if (firstLayout) {
    Statement select(db, kSelectOldResults);
    if (!select.Ok()) return fail();
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
      olds.push_back({std::string(select.Text(0)), select.Int(1), std::string(select.Text(2))});
    }
    select.Reset();
    if (rc != SQLITE_DONE) return fail();
  }
  Statement update(db, kUpdateResult);
  if (!update.Ok()) return fail();
  for (const Old& old : olds) {
    const queue::RowResult result =
        ReadStoredResultText(old.text).value_or(queue::RowResult::AsStored(old.text));
    if (BindResult(update, old.account, old.key, result).Run() != SQLITE_DONE) {
      return fail();
    }
  }
  const std::string markLayout = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (sqlite3_exec(db, markLayout.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail();
  }
  if (sqlite3_exec(db, kCommit, nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  return std::nullopt;
}

Opened OpenConnection(const fs::path& file, bool prepare,
                      Durability durability = Durability::Checkpointed) {
  Opened out;
  sqlite3* raw = nullptr;
  // Never through a symbolic link at the path: the file must be the user's own, where it
  // is named.
  out.code =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  out.db.reset(raw);
  if (out.code != SQLITE_OK) {
    out.fault = SqlFault(Doing::Open, raw, out.code, file);
    out.db.reset();
    return out;
  }
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_extended_result_codes(raw, 0);
  if (!prepare) return out;
  // `code` tells damage (the file is set aside) from other failures.
  auto fail = [&](Fault fault, int code) {
    out.fault = std::move(fault);
    out.code = code;
    out.db.reset();
    return std::move(out);
  };
  auto failed = [&](Doing doing) {
    const int code = out.code != SQLITE_OK ? out.code : sqlite3_errcode(raw);
    return fail(SqlFault(doing, raw, code, file), code);
  };
  // A fault found here rather than said by SQLite, standing for its code.
  auto found = [&](Cause cause, int code) {
    Fault fault = FoundFault(Doing::Open, cause, file);
    fault.sqliteCode = code;
    return fail(std::move(fault), code);
  };
  const auto mode = OneText(raw, kJournalMode, out.code);
  if (!mode) return failed(Doing::Open);
  if (*mode != "wal") return found(Cause::Other, SQLITE_CANTOPEN);
  const auto check = OneText(raw, kQuickCheck, out.code);
  if (!check) return failed(Doing::Open);
  if (*check != "ok") return found(Cause::Damaged, SQLITE_CORRUPT);
  if (!OneText(raw, durability == Durability::EveryCommit ? kSynchronousFull : kSynchronous,
               out.code)) {
    return failed(Doing::Open);
  }
  out.code = sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr);
  if (out.code != SQLITE_OK) return failed(Doing::Open);
  const auto version = OneText(raw, kUserVersion, out.code);
  if (!version) return failed(Doing::Open);
  const bool older = *version == "0" || *version == "1" || *version == "2" || *version == "3";
  if (!older && *version != std::to_string(kSchemaVersion)) {
    // A layout this program does not know (a newer Corvina wrote it): left untouched.
    Fault newer = FoundFault(Doing::Open, Cause::NewerLayout, file);
    newer.layout = std::strtol(version->c_str(), nullptr, 10);
    return fail(std::move(newer), SQLITE_CANTOPEN);
  }
  if (older) {
    // Not taken for damage: the file is kept as it is.
    if (std::optional<Fault> fault = Upgrade(raw, *version == "0", file)) {
      return fail(std::move(*fault), SQLITE_CANTOPEN);
    }
  }
  if (sqlite3_exec(raw, kWriteProbe, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fault fault = SqlFault(Doing::Write, raw, file);
    const int code = fault.sqliteCode;
    sqlite3_exec(raw, kRollback, nullptr, nullptr, nullptr);
    return fail(std::move(fault), code);
  }
  return out;
}

bool IsDamage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

// Creates the missing folders of `dir` with mode 0700.
std::optional<Fault> MakeFolders(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec)) return std::nullopt;
  if (std::optional<Fault> parent = MakeFolders(dir.parent_path())) return parent;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return SystemFault(Doing::CreateFolder, errno, dir);
  }
  return std::nullopt;
}

// The store file must be a regular file of this user's, not reached through a symbolic link;
// it and its folder are made private (0600, 0700) when their modes let others in.
std::optional<Fault> MakePrivate(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return SystemFault(Doing::CheckFile, errno, file);
  if (S_ISLNK(st.st_mode)) return FoundFault(Doing::CheckFile, Cause::SymbolicLink, file);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return FoundFault(Doing::CheckFile, Cause::NotOwnFile, file);
  }
  if ((st.st_mode & 077) != 0 && ::chmod(file.c_str(), 0600) != 0) {
    return SystemFault(Doing::CheckFile, errno, file);
  }
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) == 0 && folder.st_uid == ::geteuid() &&
      (folder.st_mode & 077) != 0) {
    ::chmod(dir.c_str(), folder.st_mode & 0700);  // best effort: the file itself is private
  }
  return std::nullopt;
}

// Creates an empty file of mode 0600 unless one is there; SQLite gives its -wal and -shm
// files the same mode.
std::optional<Fault> MakeFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  if (errno == EEXIST) return std::nullopt;
  return SystemFault(Doing::CreateFile, errno, file);
}

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Moves the damaged file and its WAL companions aside; returns the new name, empty on failure.
fs::path SetAside(const fs::path& file, Fault& fault) {
  fs::path target = file.string() + ".damaged-" + TimeStamp();
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec); ++n) {
    target = file.string() + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
  }
  if (::rename(file.c_str(), target.c_str()) != 0) {
    fault = SystemFault(Doing::SetAside, errno, file);
    return {};
  }
  for (const char* suffix : {"-wal", "-shm", "-shares"}) {
    const fs::path companion = file.string() + suffix;
    if (fs::exists(companion, ec)) ::rename(companion.c_str(), (target.string() + suffix).c_str());
  }
  return target;
}

// --- What the journal hands the writer ---------------------------------------------------

// Ops are kept small: the queue hands them over under its lock, once per change.
struct AttachOp {
  std::unique_ptr<std::string> account;  // null: detached
  queue::ShareQueue* queue = nullptr;
};
struct ReplaceOp {
  std::vector<queue::QueueEntry> rows;
};
struct AppendOp {
  RowId id;
  std::unique_ptr<QueueRow> cells;
};
struct DeleteOp {
  RowId id;
};
// A cell write that touches the status or the link (a share result) carries its texts, packed
// into the batch's text block, so that every link reaches the ledger even when the row changes
// again before the batch is written. Any other write names the row and the columns only; the
// writer reads the texts from the queue when it takes the batch (a later write to the same
// cell is in the stream too, so the newest text is the right one).
constexpr std::uint32_t kNoTexts = 0xFFFFFFFF;
struct CellsOp {
  RowId id;
  std::uint16_t columns = 0;  // bit c: column c
  std::unique_ptr<QueueRow> texts;
  std::uint32_t packedAt = kNoTexts;  // in the batch's text block: per column, length and bytes
};
// A share attempt's result, written beside the row's cells. `logged`: the number of its step
// in the share log (0: not logged).
struct ResultOp {
  RowId id;
  std::unique_ptr<queue::RowResult> result;
  std::uint64_t logged = 0;
};

// The texts of a packed cell write, one per column bit, in column order.
class PackedTexts {
 public:
  PackedTexts(const std::string& block, std::uint32_t at) : block_(block), at_(at) {}
  std::string_view Next() {
    std::uint32_t size;
    std::memcpy(&size, block_.data() + at_, sizeof size);
    const std::string_view text(block_.data() + at_ + sizeof size, size);
    at_ += static_cast<std::uint32_t>(sizeof size + size);
    return text;
  }

 private:
  const std::string& block_;
  std::uint32_t at_;
};
// A row's share request is about to go out (at: nanoseconds since 1970), or (at 0) did not
// go out after all.
struct SharingOp {
  RowId id;
  std::int64_t at = 0;
  std::uint64_t logged = 0;
};

// Links of the ledger the program has cancelled, for any account.
struct CancelNote {
  std::string account;
  std::vector<std::string> links;
  std::int64_t at = 0;
};
struct LedgerCancelOp {
  std::unique_ptr<CancelNote> note;
};
using Op = std::variant<AttachOp, ReplaceOp, AppendOp, DeleteOp, CellsOp, ResultOp, SharingOp,
                        LedgerCancelOp>;
// Ops that change which rows the file has, and so the writer's map of them.
bool ChangesRows(const Op& op) {
  return std::holds_alternative<AttachOp>(op) || std::holds_alternative<ReplaceOp>(op) ||
         std::holds_alternative<AppendOp>(op) || std::holds_alternative<DeleteOp>(op);
}
std::uint64_t LoggedOf(const Op& op) {
  if (const auto* sharing = std::get_if<SharingOp>(&op)) return sharing->logged;
  if (const auto* result = std::get_if<ResultOp>(&op)) return result->logged;
  return 0;
}

// Has a file's data on the disk itself; a missing file has nothing to sync. Not for the
// store file itself (see TendLog).
bool SyncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

std::filesystem::path DefaultStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data && fs::path(data).is_absolute())
    return fs::path(data) / "corvina" / "corvina.db";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "corvina" / "corvina.db";
  return {};
}

std::vector<QueueRow> CellsOf(const std::vector<StoredRow>& rows) {
  std::vector<QueueRow> cells;
  cells.reserve(rows.size());
  for (const StoredRow& row : rows) cells.push_back(row.cells);
  return cells;
}

std::vector<QueueRow> CellsOf(std::vector<StoredRow>&& rows) {
  std::vector<QueueRow> cells;
  cells.reserve(rows.size());
  for (StoredRow& row : rows) cells.push_back(std::move(row.cells));
  rows.clear();
  return cells;
}

struct Store::Impl final : queue::QueueJournal, queue::ShareKeeper {
  // --- Shared between the callers and the writer, under mutex ---
  std::mutex mutex;
  std::condition_variable wake;       // the writer: work, flush or stop
  std::condition_variable committed;  // Flush callers
  std::vector<Op> pending;
  std::string pendingTexts;  // the packed texts of pending cell writes
  std::chrono::steady_clock::time_point firstPendingAt;
  std::uint64_t enqueued = 0;  // ops handed over so far
  std::uint64_t written = 0;   // ops committed so far
  std::uint64_t attempts = 0;  // batches tried
  std::uint64_t commits = 0;   // batches committed
  bool flushWanted = false;
  bool urgent = false;      // a share result waits: commit without the batching delay
  bool syncWanted = false;  // a Flush: sync the log to the disk with the commit
  bool stop = false;
  std::optional<Fault> lastFault;  // the last write's, when it failed
  // Ops up to this count change which rows the file has (the writer's map of rows, and its
  // account, are settled once `written` reaches it).
  std::uint64_t rowsChangedThrough = 0;
  // The share log: the number of the last step appended, and of the last one committed.
  std::unique_ptr<ShareLog> log;
  std::uint64_t logNumber = 0;
  std::uint64_t logApplied = 0;
  std::string logBuffer;        // the step being appended
  bool emptyLogWanted = false;  // the log reached kLogEmptyAt: empty it after the next commit
  Durability durability = Durability::Checkpointed;

  // --- The writer's own ---
  DbHandle writerDb;
  struct Writes {
    Statement insert, remove, record, writeResult, recordShareId, markSharing, noteCancelled,
        setLogApplied;
    // By the columns written (a share answer's six cells, a size, a status ...), made
    // when first needed.
    std::unordered_map<std::uint16_t, Statement> updateCells;
  };
  std::unique_ptr<Writes> writes;  // the statements Apply runs, prepared once
  fs::path path;
  // The file as opened: a file deleted or put in its place later is not the store any more
  // (SQLite would go on writing to the unlinked one).
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<Op> retry;  // a batch that failed, tried again first
  std::string retryTexts;
  // Emptied buffers of the last batch, handed back to the callers' side: growing fresh ones
  // for every batch would cost the queue's side a page fault every few kilobytes.
  std::vector<Op> spareOps;
  std::string spareTexts;
  queue::ShareQueue* source = nullptr;           // the queue cell texts are read from
  std::string account;                           // the account the ops apply to
  std::unordered_map<RowId, std::int64_t> keys;  // queue row -> stored row_key
  std::int64_t nextKey = 1;
  bool snapshotPending = false;  // the next Replace is the queue as it was at Attach

  // --- Readers ---
  std::mutex readMutex;
  DbHandle readerDb;

  // --- Attachment ---
  std::mutex attachMutex;
  queue::ShareQueue* attached = nullptr;

  std::thread writer;
  std::chrono::steady_clock::time_point lastSync{};  // the writer's own
  bool unsynced = false;                             // the writer's own: a commit since lastSync
  // Called on the writer thread, under listenerMutex alone, so that replacing it waits for a
  // call in progress: whoever clears it may then take away what it refers to.
  std::mutex listenerMutex;
  std::function<void(queue::SaveFault)> faultListener;

  void Push(Op op) {
    std::lock_guard lock(mutex);
    PushLocked(std::move(op));
  }
  void PushLocked(Op op) {
    if (pending.empty()) {
      firstPendingAt = std::chrono::steady_clock::now();
      wake.notify_one();
    }
    const bool changesRows = ChangesRows(op);
    pending.push_back(std::move(op));
    ++enqueued;
    if (changesRows) rowsChangedThrough = enqueued;
    if (pending.size() == kBatchOps) wake.notify_one();
  }

  // QueueJournal: called under the queue's lock, so only hand over.
  void Replaced(std::vector<queue::QueueEntry> rows) override { Push(ReplaceOp{std::move(rows)}); }
  void Appended(RowId id, const QueueRow& cells) override {
    Push(AppendOp{id, std::make_unique<QueueRow>(cells)});
  }
  void Deleted(RowId id) override { Push(DeleteOp{id}); }
  void CellsWritten(RowId id, std::span<const queue::CellWrite> cells) override {
    const std::uint16_t columns = ColumnsOf(cells);
    if (!columns) return;
    if (!(columns & ((1u << kStatus) | (1u << kLink)))) {
      Push(CellsOp{id, columns, nullptr});
      return;
    }
    std::lock_guard lock(mutex);
    PushTextsLocked(id, columns, cells);
    // A share result is the record of a link that now exists: it goes to the file as soon as
    // the writer is free, not after the batching delay, so a crash loses next to nothing.
    if (!urgent) {
      urgent = true;
      wake.notify_one();
    }
  }

  static std::uint16_t ColumnsOf(std::span<const queue::CellWrite> cells) {
    std::uint16_t columns = 0;
    for (const queue::CellWrite& write : cells) {
      if (write.column >= 0 && write.column < kColumnCount)
        columns |= std::uint16_t(1u << write.column);
    }
    return columns;
  }
  // A cell write that carries its texts, packed into the batch's text block.
  void PushTextsLocked(RowId id, std::uint16_t columns, std::span<const queue::CellWrite> cells) {
    const auto at = static_cast<std::uint32_t>(pendingTexts.size());
    for (int c = 0; c < kColumnCount; ++c) {
      if (!(columns & (1u << c))) continue;
      std::string_view text;
      for (const queue::CellWrite& write : cells) {
        if (write.column == c) text = write.text;  // the last write to a column wins
      }
      const auto size = static_cast<std::uint32_t>(text.size());
      pendingTexts.append(reinterpret_cast<const char*>(&size), sizeof size);
      pendingTexts.append(text);
    }
    PushLocked(CellsOp{id, columns, nullptr, at});
  }

  // Commits everything handed over so far, without the batching delay, and waits for it.
  // Nothing when committed; else what the failed try said.
  std::optional<queue::SaveFault> CommitNowLocked(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t target = enqueued;
    const std::uint64_t attemptsBefore = attempts;
    flushWanted = true;
    wake.notify_one();
    // A batch the writer took before these ops came is not their try: the one after it is.
    committed.wait(
        lock, [&] { return written >= target || (attempts > attemptsBefore + 1 && lastFault); });
    if (written >= target) return std::nullopt;
    return lastFault;
  }

  // ShareKeeper: the runs' threads keep their steps here. A step is copied into the share log
  // when it can be (see LoggableRowLocked, LogStepLocked); otherwise, or when the log must be
  // emptied, it is committed to the file and waited for.
  std::optional<queue::SaveFault> SharingBegins(RowId id, queue::WallTime at) override {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const std::int64_t sharingSince = std::max<std::int64_t>(since.count(), 1);
    std::unique_lock lock(mutex);
    return KeepStepLocked(
        lock, id,
        [&](LoggedStep& step) {
          step.kind = LoggedStep::Kind::Sharing;
          step.sharingSince = sharingSince;
        },
        [&](std::uint64_t logged) {
          PushLocked(SharingOp{id, sharingSince, logged});
        });
  }
  void SharingAbandoned(RowId id) override {
    SharingOp op{id, 0};
    std::lock_guard lock(mutex);
    // Logged too, so that a log put in after a kill does not mark the row again; when the
    // log cannot take it the row merely reads unknown after a kill, as a row whose answer
    // was lost does.
    if (const auto key = LoggableRowLocked(id)) {
      LoggedStep step;
      step.kind = LoggedStep::Kind::Sharing;
      step.rowKey = *key;
      queue::SaveFault unused{};
      LogStepLocked(step, op.logged, unused);
    }
    PushLocked(std::move(op));
  }
  std::optional<queue::SaveFault> ShareAnswered(RowId id, std::span<const queue::CellWrite> cells,
                                                const queue::RowResult& result) override {
    const std::uint16_t columns = ColumnsOf(cells);
    std::unique_lock lock(mutex);
    return KeepStepLocked(
        lock, id,
        [&](LoggedStep& step) {
          step.kind = LoggedStep::Kind::Answered;
          step.columns = columns;
          for (const queue::CellWrite& write : cells) {
            if (write.column >= 0 && write.column < kColumnCount) {
              step.cells[write.column] = write.text;
            }
          }
          step.result = result;
        },
        [&](std::uint64_t logged) {
          if (columns) PushTextsLocked(id, columns, cells);
          PushLocked(ResultOp{id, std::make_unique<queue::RowResult>(result), logged});
        });
  }

  // Keeps one step of a share: into the log when it can take it (`fill` gives the step its
  // fields), else committed to the file and waited for. `push` hands the step's ops to the
  // writer, with the step's number in the log (0: not logged).
  template <typename Fill, typename PushOps>
  std::optional<queue::SaveFault> KeepStepLocked(std::unique_lock<std::mutex>& lock, RowId id,
                                                 Fill&& fill, PushOps&& push) {
    if (const auto key = LoggableRowLocked(id)) {
      LoggedStep step;
      step.rowKey = *key;
      fill(step);
      std::uint64_t logged = 0;
      queue::SaveFault fault{};
      switch (LogStepLocked(step, logged, fault)) {
        case Logged::Failed: return fault;
        case Logged::Yes: push(logged); return std::nullopt;
        case Logged::No: break;
      }
    }
    push(0);
    return CommitNowLocked(lock);
  }

  // The log is emptied when it holds this much, so that it stays small to read back.
  static constexpr std::uint64_t kLogEmptyAt = 1u << 20;

  // The row's key in the file when a step for it may go into the log: the log works, every
  // change of the file's rows is committed (so the writer's map of rows is settled and
  // readable here), no write is failing, and the log need not be emptied first. A row the
  // file does not have (deleted meanwhile) is not logged either: its ops are passed over.
  std::optional<std::int64_t> LoggableRowLocked(RowId id) {
    if (!log || log->Refused() || lastFault || rowsChangedThrough > written) {
      return std::nullopt;
    }
    if (log->Size() >= kLogEmptyAt) {
      emptyLogWanted = true;
      return std::nullopt;
    }
    const auto it = keys.find(id);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  // Appends the step under the next number (given back in `logged`): No when the log has no
  // room for it (the step is then committed instead). Failed, with the fault, when the log
  // could not sync it (every step synced), or for an answer when the store file was deleted
  // or replaced (an answer is what makes a row count: it must reach the file the next start
  // reads).
  enum class Logged { Yes, No, Failed };
  Logged LogStepLocked(LoggedStep& step, std::uint64_t& logged, queue::SaveFault& fault) {
    if (step.kind == LoggedStep::Kind::Answered && !SameFile()) {
      fault = FoundFault(Doing::Write, Cause::FileGone, path);
      return Logged::Failed;
    }
    step.number = logNumber + 1;
    step.account = account;
    int error = 0;
    EncodeStep(step, logBuffer);
    if (!log->Append(logBuffer, durability == Durability::EveryCommit, error)) {
      if (!error) return Logged::No;
      fault = SystemFault(Doing::Write, error, ShareLog::PathOf(path));
      return Logged::Failed;
    }
    logged = ++logNumber;
    return Logged::Yes;
  }

  void ResultWritten(RowId id, const queue::RowResult& result) override {
    Push(ResultOp{id, std::make_unique<queue::RowResult>(result)});
  }

  void ReadCellTexts(std::vector<Op>& batch);
  void WriterLoop();
  bool Apply(std::vector<Op>& batch, const std::string& texts, Fault& fault,
             std::uint64_t& loggedThrough);
  bool PrepareWrites(sqlite3* db);
  // The row writes Apply and the log's replay share; false when the statement failed.
  template <typename TextOf>
  bool WriteCells(std::string_view rowAccount, std::int64_t key, std::uint16_t columns,
                  TextOf&& textOf, std::int64_t now);
  bool WriteRowResult(std::string_view rowAccount, std::int64_t key,
                      const queue::RowResult& result);
  bool MarkSharing(std::string_view rowAccount, std::int64_t key, std::int64_t at);
  // After a commit on the writer's thread: the log synced at the periodic sync, and emptied
  // when the file has all of it on the disk and that is due.
  void TendLog(bool periodic);
  // On the writer's thread, without the mutex: the file's log and the share log to the disk
  // (a checkpoint syncs the log before it copies it into the database).
  void SyncNow() {
    sqlite3_wal_checkpoint_v2(writerDb.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    TendLog(true);
    lastSync = std::chrono::steady_clock::now();
    unsynced = false;
  }
  std::optional<Fault> ReplayLog();
  bool SameFile() const {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
  }
  bool ApplyReplace(sqlite3* db, ReplaceOp& op);
};

void Store::Impl::WriterLoop() {
  std::unique_lock lock(mutex);
  for (;;) {
    const auto workCame = [&] { return stop || flushWanted || !pending.empty(); };
    if (retry.empty() && unsynced) {
      // What was committed since the last sync reaches the disk within kSyncInterval even
      // when nothing more comes.
      if (!wake.wait_until(lock, lastSync + kSyncInterval, workCame)) {
        lock.unlock();
        SyncNow();
        lock.lock();
        continue;
      }
    } else if (retry.empty()) {
      wake.wait(lock, workCame);
    } else {
      // A failed batch is tried again every second, or at once when asked to.
      wake.wait_for(lock, std::chrono::seconds(1), [&] { return stop || flushWanted; });
    }
    if (!pending.empty() && !stop && !flushWanted && !urgent) {
      wake.wait_until(lock, firstPendingAt + kBatchDelay,
                      [&] { return stop || flushWanted || urgent || pending.size() >= kBatchOps; });
    }
    urgent = false;
    if (pending.empty() && retry.empty()) {
      if (syncWanted && unsynced) {  // a Flush with everything committed: still to the disk
        lock.unlock();
        SyncNow();
        lock.lock();
      }
      syncWanted = false;
      flushWanted = false;
      ++attempts;
      committed.notify_all();
      if (stop) return;
      continue;
    }
    std::vector<Op> batch = std::move(pending);
    std::string texts = std::move(pendingTexts);
    pending = std::move(spareOps);
    pendingTexts = std::move(spareTexts);
    pending.clear();
    pendingTexts.clear();
    const std::uint64_t upTo = enqueued;
    const bool syncing = syncWanted;
    flushWanted = false;
    syncWanted = false;
    lock.unlock();

    if (!retry.empty()) {
      const auto shift = static_cast<std::uint32_t>(retryTexts.size());
      retry.reserve(retry.size() + batch.size());
      for (Op& op : batch) {
        if (auto* cells = std::get_if<CellsOp>(&op); cells && cells->packedAt != kNoTexts) {
          cells->packedAt += shift;
        }
        retry.push_back(std::move(op));
      }
      retryTexts += texts;
      batch.swap(retry);
      texts.swap(retryTexts);
      retry.clear();
      retryTexts.clear();
    }
    ReadCellTexts(batch);
    Fault fault;
    std::uint64_t loggedThrough = 0;
    const bool ok = Apply(batch, texts, fault, loggedThrough);
    if (ok) {
      if (loggedThrough) {
        std::lock_guard logLock(mutex);
        logApplied = std::max(logApplied, loggedThrough);
      }
      unsynced = true;
      if (syncing || std::chrono::steady_clock::now() - lastSync >= kSyncInterval) {
        SyncNow();
      } else {
        TendLog(false);
      }
    }
    if (!ok) {
      retry.swap(batch);
      retryTexts.swap(texts);
    }
    batch.clear();
    texts.clear();
    spareOps = std::move(batch);
    spareTexts = std::move(texts);

    lock.lock();
    ++attempts;
    const bool firstFault = !ok && !lastFault;
    if (ok) {
      written = upTo;
      ++commits;
      lastFault.reset();
    } else {
      lastFault = fault;
    }
    committed.notify_all();
    if (firstFault) {
      lock.unlock();
      {
        std::lock_guard calling(listenerMutex);
        if (faultListener) faultListener(fault);
      }
      lock.lock();
    }
    // Stopping with a batch that keeps failing gives up rather than hanging the program.
    if (stop && pending.empty()) return;
  }
}

void Store::Impl::ReadCellTexts(std::vector<Op>& batch) {
  for (Op& any : batch) {
    if (auto* op = std::get_if<AttachOp>(&any)) {
      source = op->queue;
    } else if (auto* op = std::get_if<CellsOp>(&any)) {
      if (op->texts || op->packedAt != kNoTexts || !source) continue;
      std::optional<QueueRow> row = source->RowOf(op->id);
      if (!row) {
        op->columns = 0;  // deleted meanwhile; its deletion follows in the ops
        continue;
      }
      op->texts = std::make_unique<QueueRow>(std::move(*row));
    }
  }
}

bool Store::Impl::ApplyReplace(sqlite3* db, ReplaceOp& op) {
  // The queue as it was at Attach: when it holds exactly the stored rows (the usual case
  // right after LoadQueue), the stored rows are kept, result cells included, and only the
  // identities are mapped.
  if (snapshotPending) {
    snapshotPending = false;
    Statement select(db, kSelectRows);
    if (!select.Ok()) {
      return false;
    }
    select.Bind(1, account);
    std::vector<std::int64_t> stored;
    bool same = true;
    int rc;
    std::size_t i = 0;
    while ((rc = select.Step()) == SQLITE_ROW) {
      if (i >= op.rows.size()) {
        same = false;
        break;
      }
      for (int c = 0; c < kColumnCount && same; ++c) same = select.Text(c) == op.rows[i].cells[c];
      if (!same) break;
      stored.push_back(select.Int(kRowKeyColumn));
      ++i;
    }
    select.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      return false;
    }
    if (same && i == op.rows.size()) {
      keys.clear();
      nextKey = 1;
      for (std::size_t k = 0; k < stored.size(); ++k) {
        keys.emplace(op.rows[k].id, stored[k]);
        nextKey = std::max(nextKey, stored[k] + 1);
      }
      return true;
    }
  }
  Statement clear(db, kDeleteAccountRows);
  Statement insert(db, kInsertRow);
  if (!clear.Ok() || !insert.Ok()) {
    return false;
  }
  if (clear.Bind(1, account).Run() != SQLITE_DONE) {
    return false;
  }
  keys.clear();
  keys.reserve(op.rows.size());
  nextKey = 1;
  for (const queue::QueueEntry& entry : op.rows) {
    const std::int64_t key = nextKey++;
    keys.emplace(entry.id, key);
    insert.Bind(1, account).Bind(2, key);
    for (int c = 0; c < kColumnCount; ++c) insert.Bind(3 + c, entry.cells[c]);
    if (insert.Run() != SQLITE_DONE) {
      return false;
    }
  }
  return true;
}

bool Store::Impl::PrepareWrites(sqlite3* db) {
  if (writes) return true;
  auto w = std::make_unique<Writes>();
  w->insert = Statement(db, kInsertRow);
  w->remove = Statement(db, kDeleteRow);
  w->record = Statement(db, kRecordLink);
  w->writeResult = Statement(db, kUpdateResult);
  w->recordShareId = Statement(db, kRecordShareId);
  w->markSharing = Statement(db, kMarkSharing);
  w->noteCancelled = Statement(db, kNoteCancelled);
  w->setLogApplied = Statement(db, kSetLogApplied);
  if (!w->insert.Ok() || !w->remove.Ok() || !w->record.Ok() || !w->writeResult.Ok() ||
      !w->recordShareId.Ok() || !w->markSharing.Ok() || !w->noteCancelled.Ok() ||
      !w->setLogApplied.Ok()) {
    return false;
  }
  writes = std::move(w);
  return true;
}

template <typename TextOf>
bool Store::Impl::WriteCells(std::string_view rowAccount, std::int64_t key, std::uint16_t columns,
                             TextOf&& textOf, std::int64_t now) {
  if (!columns) return true;
  auto [it, made] = writes->updateCells.try_emplace(columns);
  if (made) it->second = Statement(writerDb.get(), UpdateCellsText(columns).c_str());
  Statement& update = it->second;
  if (!update.Ok()) {
    writes->updateCells.erase(it);
    return false;
  }
  update.Bind(1, rowAccount).Bind(2, key);
  int parameter = 3;
  for (int cell = 0; cell < kColumnCount; ++cell) {
    if (columns & (1u << cell)) update.Bind(parameter++, textOf(cell));
  }
  if (update.Run() != SQLITE_DONE) return false;
  if (columns & ((1u << kStatus) | (1u << kLink))) {
    // Copies the row into the ledger when it now holds "成功" and a link; a link already
    // recorded for this account is not recorded twice.
    return writes->record.Bind(1, rowAccount)
               .Bind(2, key)
               .Bind(3, now)
               .Bind(4, cells::kShared)
               .Run() == SQLITE_DONE;
  }
  return true;
}

bool Store::Impl::WriteRowResult(std::string_view rowAccount, std::int64_t key,
                                 const queue::RowResult& result) {
  if (BindResult(writes->writeResult, rowAccount, key, result).Run() != SQLITE_DONE) return false;
  return result.kind != queue::RowResult::Kind::Shared || result.shareId == 0 ||
         writes->recordShareId.Bind(1, rowAccount)
                 .Bind(2, result.link)
                 .Bind(3, StoredShareId(result.shareId))
                 .Run() == SQLITE_DONE;
}

bool Store::Impl::MarkSharing(std::string_view rowAccount, std::int64_t key, std::int64_t at) {
  return writes->markSharing.Bind(1, rowAccount).Bind(2, key).Bind(3, at).Run() == SQLITE_DONE;
}

bool Store::Impl::Apply(std::vector<Op>& batch, const std::string& texts, Fault& fault,
                        std::uint64_t& loggedThrough) {
  sqlite3* db = writerDb.get();
  if (!SameFile()) {
    fault = FoundFault(Doing::Write, Cause::FileGone, path);
    return false;
  }
  // The writer's own map of rows changes with the ops that change rows; a failed batch is
  // replayed from the state it started with. (A batch without such ops leaves the map as it
  // was: the share runs read it meanwhile.)
  const bool changesRows = std::any_of(batch.begin(), batch.end(), ChangesRows);
  std::unordered_map<RowId, std::int64_t> savedKeys;
  if (changesRows) savedKeys = keys;
  const std::int64_t savedNextKey = nextKey;
  const std::string savedAccount = changesRows ? account : std::string();
  const bool savedSnapshot = snapshotPending;
  auto fail = [&](Doing doing) {
    fault = SqlFault(doing, db, path);
    sqlite3_exec(db, kRollback, nullptr, nullptr, nullptr);
    if (changesRows) {
      keys = std::move(savedKeys);
      nextKey = savedNextKey;
      account = savedAccount;
      snapshotPending = savedSnapshot;
    }
    return false;
  };
  if (sqlite3_exec(db, kBegin, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fault = SqlFault(Doing::Write, db, path);
    return false;
  }
  // Prepared once for the writer's life: a share run commits small batches all the time, and
  // preparing a dozen statements for each would cost more than the writes.
  if (!PrepareWrites(db)) return fail(Doing::Write);
  Statement& insert = writes->insert;
  Statement& remove = writes->remove;
  Statement& noteCancelled = writes->noteCancelled;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::uint64_t logged = 0;

  for (Op& any : batch) {
    logged = std::max(logged, LoggedOf(any));
    if (auto* op = std::get_if<AttachOp>(&any)) {
      if (!op->account) continue;
      account = *op->account;
      keys.clear();
      snapshotPending = true;
    } else if (auto* op = std::get_if<ReplaceOp>(&any)) {
      if (!ApplyReplace(db, *op)) return fail(Doing::Write);
    } else if (auto* op = std::get_if<AppendOp>(&any)) {
      const std::int64_t key = nextKey++;
      keys[op->id] = key;
      insert.Bind(1, account).Bind(2, key);
      for (int c = 0; c < kColumnCount; ++c) insert.Bind(3 + c, (*op->cells)[c]);
      if (insert.Run() != SQLITE_DONE) return fail(Doing::Write);
    } else if (auto* op = std::get_if<DeleteOp>(&any)) {
      const auto it = keys.find(op->id);
      if (it == keys.end()) continue;
      if (remove.Bind(1, account).Bind(2, it->second).Run() != SQLITE_DONE) {
        return fail(Doing::Write);
      }
      keys.erase(it);
    } else if (auto* op = std::get_if<CellsOp>(&any)) {
      const auto it = keys.find(op->id);
      if (it == keys.end() || (!op->texts && op->packedAt == kNoTexts)) continue;
      PackedTexts packed(texts, op->packedAt);
      const bool ok = WriteCells(
          account, it->second, op->columns,
          [&](int cell) {
            return op->texts ? std::string_view((*op->texts)[cell]) : packed.Next();
          },
          now);
      if (!ok) return fail(Doing::Write);
    } else if (auto* op = std::get_if<ResultOp>(&any)) {
      const auto it = keys.find(op->id);
      if (it == keys.end()) continue;
      if (!WriteRowResult(account, it->second, *op->result)) return fail(Doing::Write);
    } else if (auto* op = std::get_if<SharingOp>(&any)) {
      const auto it = keys.find(op->id);
      if (it == keys.end()) continue;
      if (!MarkSharing(account, it->second, op->at)) {
        return fail(Doing::Write);
      }
    } else if (auto* op = std::get_if<LedgerCancelOp>(&any)) {
      for (const std::string& link : op->note->links) {
        if (noteCancelled.Bind(1, op->note->account).Bind(2, link).Bind(3, op->note->at).Run() !=
            SQLITE_DONE) {
          return fail(Doing::Write);
        }
      }
    }
  }
  if (logged &&
      writes->setLogApplied.Bind(1, static_cast<std::int64_t>(logged)).Run() != SQLITE_DONE) {
    return fail(Doing::Write);
  }
  if (sqlite3_exec(db, kCommit, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(Doing::Commit);
  loggedThrough = logged;
  return true;
}

void Store::Impl::TendLog(bool periodic) {
  if (!log) return;
  if (periodic && log->Gone()) {
    // Deleted under the program: steps kept there would be lost to the next start, so from
    // now on every step is committed to the file instead.
    std::lock_guard lock(mutex);
    log->Refuse();
    return;
  }
  const auto allTaken = [&] {
    std::lock_guard lock(mutex);
    return log->Size() > 0 && logApplied == logNumber && (periodic || emptyLogWanted);
  };
  if (!allTaken()) {
    if (periodic) log->Sync();
    return;
  }
  // The file's own log on the disk first: only then may the share log forget. (What a
  // checkpoint moved into the file itself SQLite synced there; the file is never opened
  // here, as closing a second descriptor of it would drop SQLite's locks on it.)
  if (!SyncFile(fs::path(path.string() + "-wal"))) return;
  std::lock_guard lock(mutex);
  if (logApplied == logNumber) {
    log->Empty();
    emptyLogWanted = false;
  }
}

std::optional<Fault> Store::Impl::ReplayLog() {
  sqlite3* db = writerDb.get();
  int code = SQLITE_OK;
  const auto applied = OneText(db, kSelectLogApplied, code);
  if (!applied) return SqlFault(Doing::OldLog, db, code, path);
  const std::uint64_t takenThrough = applied->empty() ? 0 : std::stoull(*applied);
  const std::vector<LoggedStep> steps = DecodeSteps(log->Contents());
  std::uint64_t last = takenThrough;
  for (const LoggedStep& step : steps) last = std::max(last, step.number);
  const bool anyNew = last > takenThrough;
  auto fail = [&] {
    const Fault fault = SqlFault(Doing::OldLog, db, path);
    sqlite3_exec(db, kRollback, nullptr, nullptr, nullptr);
    return fault;
  };
  if (anyNew) {
    // Committed with a sync of its own: the log is emptied right after.
    if (sqlite3_exec(db, kSynchronousFull, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kBegin, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return fail();
    }
    if (!PrepareWrites(db)) return fail();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const LoggedStep& step : steps) {
      if (step.number <= takenThrough) continue;
      bool ok = true;
      if (step.kind == LoggedStep::Kind::Sharing) {
        ok = MarkSharing(step.account, step.rowKey, step.sharingSince);
      } else {
        ok = WriteCells(
                 step.account, step.rowKey, step.columns,
                 [&](int cell) { return std::string_view(step.cells[cell]); }, now) &&
             WriteRowResult(step.account, step.rowKey, step.result);
      }
      if (!ok) return fail();
    }
    if (writes->setLogApplied.Bind(1, static_cast<std::int64_t>(last)).Run() != SQLITE_DONE ||
        sqlite3_exec(db, kCommit, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return fail();
    }
    sqlite3_exec(db, durability == Durability::EveryCommit ? kSynchronousFull : kSynchronous,
                 nullptr, nullptr, nullptr);
  }
  // Everything the log holds is in the file now (or was before): it starts empty.
  if (!log->Empty()) return SystemFault(Doing::OldLog, errno, ShareLog::PathOf(path));
  logNumber = logApplied = last;
  return std::nullopt;
}

Store::Store(std::filesystem::path path, std::unique_ptr<Impl> impl)
    : path_(std::move(path)), impl_(std::move(impl)) {
  impl_->writer = std::thread([impl = impl_.get()] { impl->WriterLoop(); });
}

Store::~Store() {
  Detach();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    impl_->wake.notify_all();
  }
  impl_->writer.join();
}

StoreOpening Store::Open(const std::filesystem::path& file, Durability durability) {
  StoreOpening result;
  if (file.empty()) {
    result.fault = FoundFault(Doing::FindPlace, Cause::NoPlace, {});
    return result;
  }
  try {
    std::optional<Fault> fault = MakeFolders(file.parent_path());
    if (!fault) fault = MakeFile(file);
    if (!fault) fault = MakePrivate(file);
    if (fault) {
      result.fault = std::move(*fault);
      return result;
    }
    Opened writer = OpenConnection(file, true, durability);
    if (!writer.db && IsDamage(writer.code)) {
      Fault setAside;
      result.setAside = SetAside(file, setAside);
      if (result.setAside.empty()) {
        result.fault = std::move(setAside);
        return result;
      }
      if ((fault = MakeFile(file))) {
        result.fault = std::move(*fault);
        return result;
      }
      writer = OpenConnection(file, true, durability);
    }
    if (!writer.db) {
      result.fault = std::move(writer.fault);
      return result;
    }
    Opened reader = OpenConnection(file, false);
    if (!reader.db) {
      result.fault = std::move(reader.fault);
      return result;
    }
    auto impl = std::make_unique<Impl>();
    struct stat identity {};
    if (::stat(file.c_str(), &identity) != 0) {
      result.fault = SystemFault(Doing::Open, errno, file);
      return result;
    }
    impl->path = file;
    impl->device = identity.st_dev;
    impl->inode = identity.st_ino;
    impl->writerDb = std::move(writer.db);
    impl->readerDb = std::move(reader.db);
    impl->durability = durability;
    // Share steps a killed program logged but did not commit go in before anything else.
    impl->log = ShareLog::Open(file, result.fault);
    if (!impl->log) return result;
    if ((fault = impl->ReplayLog())) {
      result.fault = std::move(*fault);
      return result;
    }
    result.store.reset(new Store(file, std::move(impl)));
  } catch (const std::exception&) {
    // Out of memory, as a rule: nothing the file said.
    result.store.reset();
    result.fault = FoundFault(Doing::Open, Cause::Other, file);
  }
  return result;
}

void Store::Attach(queue::ShareQueue& queue, std::string_view account) {
  std::lock_guard lock(impl_->attachMutex);
  if (impl_->attached) {
    impl_->attached->SetKeeper(nullptr);
    impl_->attached->SetJournal(nullptr);
  }
  impl_->Push(AttachOp{std::make_unique<std::string>(account), &queue});
  impl_->attached = &queue;
  queue.SetJournal(impl_.get());
  queue.SetKeeper(impl_.get());
}

void Store::Detach() {
  {
    std::lock_guard lock(impl_->attachMutex);
    if (!impl_->attached) return;
    impl_->attached->SetKeeper(nullptr);
    impl_->attached->SetJournal(nullptr);
    impl_->attached = nullptr;
    impl_->Push(AttachOp{nullptr, nullptr});
  }
  // The writer reads cell texts from the queue; once this returns it no longer does, and the
  // queue may go.
  Flush();
}

void Store::WriteResult(queue::RowId id, const queue::RowResult& result) {
  impl_->Push(ResultOp{id, std::make_unique<queue::RowResult>(result)});
}

void Store::NoteCancelled(std::string_view account, std::vector<std::string> links,
                          std::int64_t at) {
  if (links.empty()) return;
  impl_->Push(LedgerCancelOp{
      std::make_unique<CancelNote>(CancelNote{std::string(account), std::move(links), at})});
}

bool Store::Flush() {
  std::unique_lock lock(impl_->mutex);
  const std::uint64_t target = impl_->enqueued;
  const std::uint64_t attemptsBefore = impl_->attempts;
  impl_->flushWanted = true;
  impl_->syncWanted = true;
  impl_->wake.notify_one();
  // Done when everything up to now is written, or when a try made after this call failed.
  impl_->committed.wait(lock, [&] {
    return impl_->written >= target || (impl_->attempts > attemptsBefore + 1 && impl_->lastFault);
  });
  return impl_->written >= target;
}

void Store::SetFaultListener(std::function<void(queue::SaveFault)> listener) {
  std::lock_guard lock(impl_->listenerMutex);
  impl_->faultListener = std::move(listener);
}

std::optional<queue::SaveFault> Store::LastFault() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastFault;
}

std::uint64_t Store::Commits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->commits;
}

QueueLoad Store::LoadQueue(std::string_view account) {
  QueueLoad load;
  if (!Flush()) {
    load.fault = LastFault().value_or(Fault{});
    return load;
  }
  std::lock_guard lock(impl_->readMutex);
  sqlite3* db = impl_->readerDb.get();
  Statement count(db, kCountRows);
  Statement select(db, kSelectRows);
  if (!count.Ok() || !select.Ok()) {
    load.fault = SqlFault(Doing::Read, db, path_);
    return load;
  }
  if (count.Bind(1, account).Step() == SQLITE_ROW)
    load.rows.reserve(static_cast<size_t>(count.Int(0)));
  count.Reset();
  select.Bind(1, account);
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) {
    StoredRow& row = load.rows.emplace_back();
    for (int c = 0; c < kColumnCount; ++c) row.cells[c] = select.Text(c);
    row.result = ResultFrom(select, row.cells);
    // A folder whose measurement the last run did not finish reads as given up, so a run
    // for the missing sizes measures it again.
    if (row.cells[kSize] == cells::kSizeMeasuring) row.cells[kSize] = cells::kSizeSkipped;
  }
  select.Reset();
  if (rc != SQLITE_DONE) {
    load.rows.clear();
    load.fault = SqlFault(Doing::Read, db, path_);
    return load;
  }
  load.ok = true;
  return load;
}

LedgerLoad Store::LedgerRows(std::string_view account) {
  LedgerLoad load;
  if (!Flush()) {
    load.fault = LastFault().value_or(Fault{});
    return load;
  }
  std::lock_guard lock(impl_->readMutex);
  sqlite3* db = impl_->readerDb.get();
  Statement select(db, account.empty() ? kSelectLedger : kSelectLedgerOf);
  if (!select.Ok()) {
    load.fault = SqlFault(Doing::Read, db, path_);
    return load;
  }
  if (!account.empty()) select.Bind(1, account);
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) {
    QueueRow& row = load.rows.emplace_back();
    row[kNumber] = std::to_string(load.rows.size());
    for (int c = 1; c < kColumnCount; ++c) row[c] = select.Text(c - 1);
    load.shareIds.push_back(static_cast<std::uint64_t>(select.Int(kLedgerShareIdColumn)));
    load.cancelledAt.push_back(select.IsNull(kLedgerCancelledAtColumn)
                                   ? std::nullopt
                                   : std::optional(select.Int(kLedgerCancelledAtColumn)));
  }
  select.Reset();
  if (rc != SQLITE_DONE) {
    load.rows.clear();
    load.shareIds.clear();
    load.cancelledAt.clear();
    load.fault = SqlFault(Doing::Read, db, path_);
    return load;
  }
  load.ok = true;
  return load;
}

}  // namespace corvina::store
