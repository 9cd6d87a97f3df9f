/*
 * Turns share records into queue-shaped rows. RecordRows walks the records in the given order and
 * fills each row's cells; StatusCell and ValidityCell map a record's state and validity to their
 * cell texts, and TimeText renders epoch seconds as a date-time text.
 */
#include "exchange/record_rows.h"

#include <chrono>
#include <string>

#include "text/cell_values.h"
#include "text/date_time.h"

namespace corvina::exchange {
namespace {

// Reads `seconds` as seconds since the system clock's epoch.
std::string TimeText(std::int64_t seconds) {
  return DateTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

std::string_view StatusCell(netdisk::ShareState state) {
  switch (state) {
    case netdisk::ShareState::Valid: return cells::kShared;
    case netdisk::ShareState::Expired: return cells::kRecordExpired;
    case netdisk::ShareState::Cancelled: return cells::kRecordCancelled;
    // Unavailable falls out of the switch, so it and any value outside the four listed get the
    // unavailable text.
    case netdisk::ShareState::Unavailable: break;
  }
  return cells::kRecordUnavailable;
}

std::string ValidityCell(const netdisk::RecordValidity& validity) {
  using Kind = netdisk::RecordValidity::Kind;
  switch (validity.kind) {
    case Kind::Permanent: return std::string(cells::kPermanent);
    case Kind::Days: return std::to_string(validity.days) + std::string(cells::kDaysSuffix);
    case Kind::Until: break;
  }
  return TimeText(validity.until);
}

}  // namespace

std::vector<QueueRow> RecordRows(const std::vector<const netdisk::ShareRecord*>& records,
                                 std::string_view account) {
  std::vector<QueueRow> rows;
  rows.reserve(records.size());
  for (const netdisk::ShareRecord* record : records) {
    QueueRow& row = rows.emplace_back();
    row[kNumber] = std::to_string(rows.size());
    const std::size_t slash = record->path.rfind('/');
    // A path with no slash is kept whole; a path ending in a slash gives an empty name.
    row[kName] = slash == std::string::npos ? record->path : record->path.substr(slash + 1);
    row[kStatus] = StatusCell(record->state);
    row[kLink] = record->link;
    row[kCode] = record->code;
    if (!record->fsIds.empty()) row[kFid] = std::to_string(record->fsIds.front());
    row[kPath] = record->path;
    // Zero counts as no time given and leaves the cell empty.
    if (record->created != 0) row[kShareTime] = TimeText(record->created);
    row[kAccount] = account;
    row[kValidity] = ValidityCell(netdisk::RecordValidityOf(*record));
  }
  return rows;
}

}  // namespace corvina::exchange
