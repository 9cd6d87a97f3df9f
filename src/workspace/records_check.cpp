// The queue settled by the account's share records: rows whose answer was lost, and files
// that already have a working link.
#include <algorithm>
#include <chrono>

#include "queue/share_cells.h"
#include "text/date_time.h"
#include "workspace/workspace.h"

namespace corvina::workspace {
namespace {

using queue::RowResult;

std::int64_t Seconds(queue::WallTime at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

queue::WallTime FromSeconds(std::int64_t seconds) {
  return queue::WallTime(std::chrono::seconds(seconds));
}

// The 链接有效期 cell of a link the records hold: the periods a share is made with as the
// share answer writes them, else the moment it runs out.
std::string ValidityCellOf(const netdisk::ShareRecord& record) {
  const netdisk::RecordValidity v = netdisk::RecordValidityOf(record);
  std::optional<netdisk::Validity> period;
  switch (v.kind) {
    case netdisk::RecordValidity::Kind::Permanent: period = netdisk::Validity::Permanent; break;
    case netdisk::RecordValidity::Kind::Days:
      if (v.days == 1) period = netdisk::Validity::OneDay;
      if (v.days == 7) period = netdisk::Validity::SevenDays;
      if (v.days == 30) period = netdisk::Validity::ThirtyDays;
      break;
    case netdisk::RecordValidity::Kind::Until: break;
  }
  if (period) return std::string(queue::ValidityCell(*period));
  const std::int64_t until =
      v.kind == netdisk::RecordValidity::Kind::Days ? record.created + v.days * 86400 : v.until;
  return DateTimeText(FromSeconds(until));
}

bool HoldsFile(const netdisk::ShareRecord& record, std::string_view fid, std::string_view path) {
  if (!path.empty() && record.path == path) return true;
  if (fid.empty()) return false;
  return std::any_of(record.fsIds.begin(), record.fsIds.end(),
                     [&](std::uint64_t id) { return std::to_string(id) == fid; });
}

// The newest working link of the file (records come newest first).
const netdisk::ShareRecord* WorkingLinkOf(const std::vector<netdisk::ShareRecord>& records,
                                          std::string_view fid, std::string_view path) {
  for (const netdisk::ShareRecord& record : records) {
    if (record.state == netdisk::ShareState::Valid && HoldsFile(record, fid, path)) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

int Workspace::UnknownRows() const {
  int count = 0;
  for (const queue::RowId id : queue_.Ids()) {
    const std::optional<RowResult> result = queue_.ResultOf(id);
    count += result && result->kind == RowResult::Kind::Unknown;
  }
  return count;
}

RecordsCheck Workspace::CheckAgainstShareRecords(bool skipAlreadyShared,
                                                 const std::atomic<bool>* cancel) {
  RecordsCheck out;
  const std::vector<queue::QueueEntry> entries = queue_.SnapshotWithIds();
  bool unshared = false;
  for (const queue::QueueEntry& entry : entries) {
    const std::optional<RowResult> result = queue_.ResultOf(entry.id);
    out.unknownRows += result && result->kind == RowResult::Kind::Unknown;
    unshared = unshared || !IsShared(entry.cells);
  }
  if (out.unknownRows == 0 && !(skipAlreadyShared && unshared)) return out;
  out.looked = true;
  const netdisk::ShareRecords records =
      netdisk::ReadAllShareRecords(*session_, Seconds(clock_.Now()), cancel);
  out.end = records.end;
  out.failure = records.failure;
  if (!records.complete()) return out;

  const std::string account = account_;
  for (const queue::QueueEntry& entry : entries) {
    if (IsShared(entry.cells)) continue;
    const std::optional<RowResult> result = queue_.ResultOf(entry.id);
    const std::string& fid = entry.cells[kFid];
    const std::string& path = entry.cells[kPath];
    const netdisk::ShareRecord* link = nullptr;
    netdisk::ShareMatch match;
    RowResult settled;
    if (result && result->kind == RowResult::Kind::Unknown) {
      match = netdisk::MatchShareRecord(fid, path, Seconds(result->at), records.records);
      if (!match.newest) {
        // No link was made: the row is unshared again, and the next run shares it.
        settled = *result;
        settled.kind = RowResult::Kind::Failed;
        settled.checked = RowResult::Checked::NoLink;
        queue_.WriteShareAnswer(entry.id, {}, settled);
        ++out.noLink;
        continue;
      }
      link = &*match.newest;
      settled =
          RowResult::Shared(FromSeconds(link->created), link->link, link->code, link->shareId);
      settled.checked = RowResult::Checked::LinkFound;
      settled.matchingRecords = static_cast<int>(match.count);
      ++out.linkFound;
    } else if (skipAlreadyShared && (link = WorkingLinkOf(records.records, fid, path))) {
      settled = RowResult::Skipped(clock_.Now());
      settled.link = link->link;
      settled.code = link->code;
      settled.shareId = link->shareId;
      settled.checked = RowResult::Checked::HasLink;
      ++out.hasLink;
    } else {
      continue;
    }
    const queue::WallTime made = link->created > 0 ? FromSeconds(link->created) : clock_.Now();
    const queue::SuccessCells c =
        queue::CellsForSuccess(link->link, link->code, netdisk::Validity::Permanent, account, made);
    const queue::AnswerWrite write = queue_.WriteShareAnswer(entry.id,
                                                             {{kStatus, c.status},
                                                              {kLink, c.link},
                                                              {kCode, c.code},
                                                              {kShareTime, c.time},
                                                              {kAccount, c.account},
                                                              {kValidity, ValidityCellOf(*link)}},
                                                             settled);
    if (write.notKept) {
      // As after a share answer the store could not keep: the link goes into the row for
      // exporting, while the status stays.
      settled.unsaved = true;
      queue_.SetCellsOf(entry.id, {{kLink, c.link},
                                   {kCode, c.code},
                                   {kShareTime, c.time},
                                   {kAccount, c.account},
                                   {kValidity, ValidityCellOf(*link)}});
      queue_.SetResultOf(entry.id, settled);
    }
  }
  return out;
}

BeforeRun Workspace::PrepareShareRun(const std::atomic<bool>* cancel) {
  BeforeRun out;
  const bool skipShared = options_.Get().skipShared;
  if (!skipShared && UnknownRows() == 0) return out;
  out.check = CheckAgainstShareRecords(skipShared, cancel);
  if (!out.check.looked || out.check.RecordsRead()) return out;
  if (out.check.end == netdisk::RecordsEnd::Cancelled || (cancel && cancel->load())) {
    out.next = BeforeRun::Next::Stopped;
  } else if (skipShared) {
    // Without the records nothing is known to be shared already: sharing anyway could make a
    // second link for every such file, which is what the option is there to prevent.
    out.next = BeforeRun::Next::CannotSkipShared;
  } else {
    out.next = BeforeRun::Next::AskAboutUnknownRows;
  }
  return out;
}

}  // namespace corvina::workspace
