// Reading the share records and building the cancel calls. A records page is read with the
// listing's in-place scanner: 200 pages of 100 records take a few milliseconds, where a
// JSON tree per page would cost several times more.
#include "netdisk/share_records.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "netdisk/json_scan.h"

namespace corvina::netdisk {
namespace {

using scan::npos;
using scan::SkipSpace;
using scan::WholeNumber;

// Every page whose shape is wrong reports this same NotJson failure, with no errno and no message,
// so callers cannot tell a cut answer from foreign JSON.
Failure NotARecordsPage() { return Failure{Failure::Kind::NotJson, 0, false, {}}; }

// A text member read tolerantly: a string, or a number as written; anything else is empty.
std::string TextOf(std::string_view raw) {
  // A quoted member is unescaped by MemberText, and a token starting with a minus or a digit is
  // kept as written (ctime 12 gives "12"). Booleans, null, objects and arrays all give an empty
  // text.
  if (raw.empty()) return {};
  if (raw.front() == '"') return scan::MemberText(raw);
  if (raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9')) return std::string(raw);
  return {};
}

// Only positive whole numbers are ids; 0, negatives and unreadable values give nullopt, which
// keeps shareId 0 free to mean "no share".
std::optional<std::uint64_t> IdOf(std::string_view raw) {
  const auto value = WholeNumber(raw);
  if (!value || *value <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// "fsIds": an array of ids (numbers or numeric strings); a single id alone is taken too.
void ReadFsIds(std::string_view raw, std::vector<std::uint64_t>& out) {
  // A value that is not an array is taken as one id. Array elements that are not positive ids are
  // dropped quietly and never counted in badEntries.
  if (raw.empty() || raw.front() != '[') {
    if (auto id = IdOf(raw)) out.push_back(*id);
    return;
  }
  scan::ForEachElement(raw, 0, [&out](std::string_view element) {
    if (auto id = IdOf(element)) out.push_back(*id);
  });
}

// A valid status still reads as Expired once expires is reached: expires 1000 at now 1000 gives
// Expired. expires 0 means permanent, and an unknown status such as 9 gives Unavailable.
ShareState StateOf(const ShareRecord& record, std::int64_t now) {
  switch (record.status) {
    case kRecordStatusValid:
      return record.expires != 0 && record.expires <= now ? ShareState::Expired : ShareState::Valid;
    case kRecordStatusCancelled: return ShareState::Cancelled;
    case kRecordStatusExpired: return ShareState::Expired;
    default: return ShareState::Unavailable;
  }
}

// One entry of the list; false when it does not name its share.
bool ReadRecord(std::string_view entry, std::int64_t now, ShareRecord& record) {
  // An entry that is not an object counts as a bad entry for the caller.
  if (entry.empty() || entry.front() != '{') return false;
  bool named = false;
  const std::size_t end =
      scan::ForEachMember(entry, 0, [&](std::string_view key, std::string_view value) {
        // A later shareId member overrides an earlier one, so a later unreadable shareId leaves
        // the record unnamed.
        if (key == "shareId") {
          const auto id = IdOf(value);
          named = id.has_value();
          record.shareId = id.value_or(0);
        } else if (key == "fsIds") {
          // Cleared first so that a repeated fsIds member replaces the earlier ids instead of
          // adding to them.
          record.fsIds.clear();
          ReadFsIds(value, record.fsIds);
        } else if (key == "shortlink") {
          record.link = TextOf(value);
        } else if (key == "typicalPath") {
          record.path = TextOf(value);
        } else if (key == "passwd") {
          record.code = TextOf(value);
        } else if (key == "ctime") {
          // A negative ctime clamps to 0, which RecordValidityOf and MatchShareRecord both treat
          // as an unknown creation time.
          record.created = std::max<std::int64_t>(0, WholeNumber(value).value_or(0));
        } else if (key == "expiredType") {
          record.expiredType = static_cast<long>(WholeNumber(value).value_or(0));
        } else if (key == "expiredTime") {
          record.expires = std::max<std::int64_t>(0, WholeNumber(value).value_or(0));
        } else if (key == "status") {
          // A missing or unreadable status falls back to valid, matching the field's default.
          record.status = static_cast<long>(WholeNumber(value).value_or(kRecordStatusValid));
        }
      });
  // A cut entry, or one without a positive shareId, is rejected. The state is judged only for
  // records that are kept.
  if (end == npos || !named) return false;
  record.state = StateOf(record, now);
  return true;
}

// Accepts true, false or a whole number, where any number but 0 is true. Anything else gives
// nullopt, and the caller then falls back to counting entries.
std::optional<bool> FlagOf(std::string_view raw) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  if (const auto value = WholeNumber(raw)) return *value != 0;
  return std::nullopt;
}

}  // namespace

// With created 1000 and expires 1000 + 7·86400, the span is 7 whole days, so the result is Days 7.
// An unknown creation, a span that is not whole days, or more than 36500 days gives Until.
RecordValidity RecordValidityOf(const ShareRecord& record) {
  RecordValidity validity;
  if (record.expires == 0) return validity;
  constexpr std::int64_t kDay = 86400;
  const std::int64_t span = record.expires - record.created;
  if (record.created > 0 && span > 0 && span % kDay == 0 && span / kDay <= 36500) {
    validity.kind = RecordValidity::Kind::Days;
    validity.days = static_cast<int>(span / kDay);
  } else {
    validity.kind = RecordValidity::Kind::Until;
    validity.until = record.expires;
  }
  return validity;
}

RecordsPage ReadShareRecordsPage(std::string_view body, std::int64_t now, ShareRecords& into) {
  RecordsPage page;
  // The size is checked before any scanning, so an oversized body costs no parsing.
  if (body.size() > kMaxRecordsPageBytes) {
    page.failure = Failure{Failure::Kind::TooLarge, 0, false, {}};
    return page;
  }
  // Leading whitespace is allowed, but the first other character must open an object.
  const std::size_t start = SkipSpace(body, 0);
  if (start >= body.size() || body[start] != '{') {
    page.failure = NotARecordsPage();
    return page;
  }
  std::optional<std::string_view> errnoRaw, list, nextPage, message;
  const std::size_t end =
      scan::ForEachMember(body, start, [&](std::string_view key, std::string_view value) {
        // Only the first occurrence of each member counts; later duplicates are ignored.
        if (key == "errno" && !errnoRaw)
          errnoRaw = value;
        else if (key == "list" && !list)
          list = value;
        else if (key == "nextpage" && !nextPage)
          nextPage = value;
        else if (key == "show_msg" && !message)
          message = value;
      });
  // A cut answer, or anything after the object, is not the service's JSON.
  if (end == npos || SkipSpace(body, end) != body.size()) {
    page.failure = NotARecordsPage();
    return page;
  }
  // An errno must be a whole number. A nonzero one fails the page with that number and the
  // show_msg text, even when a list is also present.
  if (errnoRaw) {
    const auto number = WholeNumber(*errnoRaw);
    if (!number) {
      page.failure = NotARecordsPage();
      return page;
    }
    if (*number != 0) {
      page.failure = Failure{Failure::Kind::ServiceErrno, static_cast<long>(*number), false,
                             message ? TextOf(*message) : std::string()};
      return page;
    }
  } else if (!list) {
    page.failure = NotARecordsPage();  // neither an errno nor a list: some other JSON
    return page;
  }
  // nextpage is read even when the list is missing.
  if (nextPage) page.nextPage = FlagOf(*nextPage);
  if (!list) return page;  // errno 0 and no list: nothing on this page
  // A list member that is not an array fails the whole page.
  if (list->empty() || list->front() != '[') {
    page.failure = NotARecordsPage();
    return page;
  }
  // The counts are remembered so that a list that turns out malformed can be rolled back; no
  // record of a failed page is kept.
  const std::size_t recordsBefore = into.records.size(), badBefore = into.badEntries;
  const std::size_t listEnd = scan::ForEachElement(*list, 0, [&](std::string_view entry) {
    ++page.entries;
    ShareRecord record;
    if (ReadRecord(entry, now, record)) {
      into.records.push_back(std::move(record));
    } else {
      ++into.badEntries;
    }
  });
  // The scan already appended records and counted bad entries, so both are undone here.
  if (listEnd == npos) {  // brackets that balance around something that is not a list
    into.records.resize(recordsBefore);
    into.badEntries = badBefore;
    page.entries = 0;
    page.failure = NotARecordsPage();
  }
  return page;
}

// Pages are numbered from 1. Because the limit is checked before each fetch, a pageLimit of 0
// reads nothing and ends as PageLimit.
ShareRecords ReadAllShareRecords(const RecordsPageFetch& fetchPage, std::int64_t now,
                                 const std::function<bool()>& cancelled,
                                 const RecordsProgress& progress, int pageLimit) {
  ShareRecords out;
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::uint64_t> previousPage, thisPage;
  for (int page = 1;; ++page) {
    if (page > pageLimit) {
      out.end = RecordsEnd::PageLimit;
      break;
    }
    // Cancellation is checked only between pages; a fetch already in progress runs on unless
    // fetchPage itself stops it.
    if (cancelled && cancelled()) {
      out.end = RecordsEnd::Cancelled;
      break;
    }
    const Reply reply = fetchPage(page);
    if (!reply.ok()) {
      // A fetch given up through cancellation ends as Cancelled and records no failure.
      if (reply.failure->kind == Failure::Kind::Cancelled) {
        out.end = RecordsEnd::Cancelled;
      } else {
        out.end = RecordsEnd::Failed;
        out.failure = reply.failure;
      }
      break;
    }
    const std::size_t before = out.records.size();
    const std::size_t badBefore = out.badEntries;
    const RecordsPage read = ReadShareRecordsPage(reply.body, now, out);
    if (read.failure) {
      // Records of a failed page are dropped so the result holds whole pages only.
      out.records.resize(before);
      out.badEntries = badBefore;
      out.end = RecordsEnd::Failed;
      out.failure = read.failure;
      break;
    }
    thisPage.clear();
    // The ids are taken before duplicates are removed, so the comparison below sees the page as it
    // was sent.
    for (std::size_t k = before; k < out.records.size(); ++k) {
      thisPage.push_back(out.records[k].shareId);
    }
    // A service that ignores the page sends the same page for ever: that ends the reading
    // instead of asking without end.
    if (page > 1 && !thisPage.empty() && thisPage == previousPage) {
      // The repeated page is discarded and is not counted in pagesRead.
      out.records.resize(before);
      out.badEntries = badBefore;
      out.end = RecordsEnd::PageRepeated;
      break;
    }
    // A page is counted once it is read and not repeated, even if all of its records turn out to
    // be duplicates.
    ++out.pagesRead;
    // Each share once: a link made while reading pushes the older ones down a place, so the
    // last of one page comes again at the top of the next.
    const auto duplicate = [&seen](const ShareRecord& r) { return !seen.insert(r.shareId).second; };
    // Only the newly appended range is filtered, but seen spans all pages. If page 1 ends with id
    // 7 and page 2 starts with 7, the second copy is removed; duplicates within one page go too.
    out.records.erase(std::remove_if(out.records.begin() + static_cast<std::ptrdiff_t>(before),
                                     out.records.end(), duplicate),
                      out.records.end());
    // The unfiltered ids of this page become the comparison for the next one.
    std::swap(previousPage, thisPage);
    if (progress) progress(out.pagesRead, out.records.size());
    // With nextpage, a false flag or an empty list ends the reading. Without it, fewer than
    // kRecordPageEntries entries, bad ones included, end it: 100 entries fetch another page, 37
    // stop. After exactly 100, the next page with 0 entries stops the reading.
    const bool last = read.nextPage ? (!*read.nextPage || read.entries == 0)
                                    : read.entries < static_cast<std::size_t>(kRecordPageEntries);
    if (last) break;
  }
  return out;
}

ShareRecords ReadAllShareRecords(NetdiskApi& api, std::int64_t now, const std::atomic<bool>* cancel,
                                 const RecordsProgress& progress) {
  // A null cancel pointer means the reading is never cancelled.
  return ReadAllShareRecords([&api, cancel](int page) { return api.ListShares(page, cancel); }, now,
                             [cancel] { return cancel && cancel->load(); }, progress);
}

// order=ctime&desc=1 asks for newest first, which the duplicate removal and MatchShareRecord's tie
// rule depend on.
std::string ShareRecordsUrl(std::string_view host, std::string_view bdstoken, int page) {
  std::string url = "https://";
  url += host;
  url += "/share/record?channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=";
  url += bdstoken;
  url += "&num=" + std::to_string(kRecordPageEntries) + "&page=" + std::to_string(page) +
         "&order=ctime&desc=1";
  return url;
}

std::string CancelSharesUrl(std::string_view host, std::string_view bdstoken) {
  std::string url = "https://";
  url += host;
  url += "/share/cancel?channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=";
  url += bdstoken;
  return url;
}

// Ids 0 and repeats are skipped, and order is kept. 250 distinct ids give calls of 100, 100 and
// 50.
std::vector<CancelCall> CancelCalls(const std::vector<std::uint64_t>& shareIds) {
  std::vector<CancelCall> calls;
  std::unordered_set<std::uint64_t> taken;
  for (const std::uint64_t id : shareIds) {
    if (id == 0 || !taken.insert(id).second) continue;
    if (calls.empty() ||
        calls.back().shareIds.size() == static_cast<std::size_t>(kCancelIdsPerCall)) {
      calls.emplace_back();
    }
    calls.back().shareIds.push_back(id);
  }
  for (CancelCall& call : calls) {
    // %5B and %5D are the percent-encoded brackets. For ids [5, 0, 5, 7] the body is
    // shareid_list=%5B5,7%5D.
    call.body = "shareid_list=%5B";
    for (std::size_t k = 0; k < call.shareIds.size(); ++k) {
      if (k != 0) call.body += ',';
      call.body += std::to_string(call.shareIds[k]);
    }
    call.body += "%5D";
  }
  return calls;
}

std::vector<CancelOutcome> CancelShareIds(NetdiskApi& api,
                                          const std::vector<std::uint64_t>& shareIds,
                                          const std::atomic<bool>* cancel, const CancelGoOn& goOn) {
  std::vector<CancelCall> calls = CancelCalls(shareIds);
  std::vector<CancelOutcome> outcomes(calls.size());
  bool stopped = false;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    CancelOutcome& outcome = outcomes[k];
    outcome.shareIds = std::move(calls[k].shareIds);
    // goOn is asked before each call after the first, with the previous outcome, and never after
    // the last. Once it returns false, every remaining call is skipped.
    if (!stopped && k > 0 && goOn) stopped = !goOn(outcomes[k - 1]);
    // Setting stopped here as well means that once cancel is seen, goOn is no longer consulted.
    if (stopped || (cancel && cancel->load())) {
      stopped = true;
      outcome.failure = Failure{Failure::Kind::Cancelled, 0, false, {}};
      continue;
    }
    // sent is set before the call, so a call that failed still shows sent true.
    outcome.sent = true;
    outcome.failure = ServiceFailureOf(api.CancelShares(outcome.shareIds, cancel));
  }
  return outcomes;
}

ShareMatch MatchShareRecord(std::string_view fid, std::string_view path, std::int64_t attemptTime,
                            const std::vector<ShareRecord>& records) {
  // Only a plain decimal fid names an item; anything else matches by path alone.
  std::optional<std::uint64_t> id;
  // Since IdOf rejects 0, a fid of "0" matches by path alone.
  if (!fid.empty() &&
      std::all_of(fid.begin(), fid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    id = IdOf(fid);
  }
  ShareMatch match;
  const ShareRecord* newest = nullptr;
  // For an attempt at 1000, records created at 940 or later are considered. Records with created 0
  // are thus normally left out.
  const std::int64_t earliest = attemptTime - kMatchLeadSeconds;
  for (const ShareRecord& record : records) {
    if (record.created < earliest) continue;
    // An empty path never matches by path, so an empty path with a non-numeric fid matches
    // nothing.
    const bool sameItem =
        (id && std::find(record.fsIds.begin(), record.fsIds.end(), *id) != record.fsIds.end()) ||
        (!path.empty() && record.path == path);
    if (!sameItem) continue;
    ++match.count;
    // The list is newest first; of two made in the same second the earlier listed wins.
    if (!newest || record.created > newest->created) newest = &record;
  }
  // The record is copied, so the match does not depend on `records` staying alive.
  if (newest) match.newest = *newest;
  return match;
}

}  // namespace corvina::netdisk
