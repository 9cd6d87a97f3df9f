// The account's share records as the service keeps them: every link the account has made,
// read page by page, and the call that cancels links in bulk. Values and pure functions
// only: the session that sends the calls hands its answers to these, and the windows above
// turn the values into words.
//
// The records page: GET /share/record?...&num=100&page=<k>&order=ctime&desc=1 answers
// {"errno":0,"list":[{"shareId":N,"fsIds":[N,…],"shortlink":"…","typicalPath":"…",
// "passwd":"…","ctime":T,"expiredType":P,"expiredTime":E,"status":S},…],"nextpage":0|1},
// newest first. Every member is read tolerantly: a missing one is empty, a number may come
// as text, an unknown member is ignored; an entry that does not name its share is skipped
// and counted.
//
// The cancel call: POST /share/cancel?... with the form body shareid_list=%5B<id>,…%5D (at
// most kCancelIdsPerCall ids). Its answer is read by ServiceFailureOf (netdisk.h): errno 0
// is success, any other errno a failure of the whole call with that number.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netdisk/netdisk.h"

namespace corvina::netdisk {

// What every records page asks for, and so the most one page gives.
inline constexpr int kRecordPageEntries = 100;
// The most ids one cancel call may name.
inline constexpr int kCancelIdsPerCall = 100;
// A million records: far beyond any account, well short of reading for ever.
inline constexpr int kMaxRecordPages = 10'000;
// A page of 100 records is some 40 KB; an answer past this is not a records page.
inline constexpr std::size_t kMaxRecordsPageBytes = std::size_t{8} << 20;

// The record's `status`: 0 a working link; the two other values this program knows (the
// ones the simulated netdisk writes); anything else is another reason the link does not
// work.
inline constexpr long kRecordStatusValid = 0;
inline constexpr long kRecordStatusCancelled = 1;
inline constexpr long kRecordStatusExpired = 2;

enum class ShareState {
  Valid,        // the link works
  Expired,      // its period ran out (by its status, or its expiry time has passed)
  Cancelled,    // the owner withdrew it
  Unavailable,  // not valid, for a reason this program does not know (another status)
};

struct ShareRecord {
  std::uint64_t shareId = 0;             // never 0 in a record that was read
  std::vector<std::uint64_t> fsIds;      // the shared items
  std::string link;                      // shortlink
  std::string path;                      // typicalPath: the item's path, or the first item's
  std::string code;                      // passwd, the extraction code; may be empty
  std::int64_t created = 0;              // ctime, seconds since 1970; 0 when not given
  long expiredType = 0;                  // as the service sent it
  std::int64_t expires = 0;              // expiredTime, seconds since 1970; 0: permanent
  long status = kRecordStatusValid;      // as the service sent it (missing: valid)
  ShareState state = ShareState::Valid;  // status and expiry, at the time of reading
};

// How long a link is valid, for showing: permanent, a whole number of days from its
// creation (the periods a share is made with), or else until a moment.
struct RecordValidity {
  enum class Kind { Permanent, Days, Until };
  Kind kind = Kind::Permanent;
  int days = 0;            // Days
  std::int64_t until = 0;  // Until: seconds since 1970
};
RecordValidity RecordValidityOf(const ShareRecord& record);

// Why reading the records stopped.
enum class RecordsEnd {
  Complete,      // the last page was read
  Failed,        // a page could not be read; `failure` says why
  Cancelled,     // given up by the program
  PageRepeated,  // a page held the same shares as the one before: the service ignores paging
  PageLimit,     // kMaxRecordPages (or the caller's limit) pages were read and more were said
};

struct ShareRecords {
  // Newest first, as the service lists them; each share once.
  std::vector<ShareRecord> records;
  std::size_t badEntries = 0;  // entries skipped because they did not name their share
  int pagesRead = 0;           // pages whose answer came and was read
  RecordsEnd end = RecordsEnd::Complete;
  std::optional<Failure> failure;  // with RecordsEnd::Failed
  bool complete() const { return end == RecordsEnd::Complete; }
};

// One records page read on its own.
struct RecordsPage {
  std::size_t entries = 0;       // entries of its list, skipped ones included
  std::optional<bool> nextPage;  // its "nextpage", when it had one
  // Not a records page: not the service's JSON, cut off, too long, or an errno other than 0.
  // No record of such a page is kept.
  std::optional<Failure> failure;
};
// Appends the page's records to into.records (states judged at `now`, seconds since 1970)
// and counts its skipped entries in into.badEntries. Does not touch the other members.
RecordsPage ReadShareRecordsPage(std::string_view body, std::int64_t now, ShareRecords& into);

// Reads every record: asks fetchPage(1), fetchPage(2), … until a page's "nextpage" is 0 or
// its list is empty, or, for an answer without "nextpage", until a page holds fewer than
// kRecordPageEntries entries. A share that a page shifted onto the next one (a link made
// while reading) is kept once. `cancelled` is asked before each page; `progress` is told
// after each page read. A failed page ends it with the records of the pages before.
using RecordsPageFetch = std::function<Reply(int page)>;
using RecordsProgress = std::function<void(int pagesRead, std::size_t records)>;
ShareRecords ReadAllShareRecords(const RecordsPageFetch& fetchPage, std::int64_t now,
                                 const std::function<bool()>& cancelled = {},
                                 const RecordsProgress& progress = {},
                                 int pageLimit = kMaxRecordPages);

// Every record of the signed-in account through `api` (NetdiskApi::ListShares), as above.
// `cancel` is passed to every call and looked at before each page; a call given up through
// it ends the reading as Cancelled.
ShareRecords ReadAllShareRecords(NetdiskApi& api, std::int64_t now,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const RecordsProgress& progress = {});

// The two calls' addresses: `host` as in Settings, the bdstoken of the sign-in.
std::string ShareRecordsUrl(std::string_view host, std::string_view bdstoken, int page);
std::string CancelSharesUrl(std::string_view host, std::string_view bdstoken);

// One cancel call: the shares it names and its form body.
struct CancelCall {
  std::vector<std::uint64_t> shareIds;
  std::string body;  // shareid_list=%5B<id>,<id>%5D
};
// The calls that cancel `shareIds`, kCancelIdsPerCall ids each, in the order given; an id
// given twice goes out once and 0 (no share) not at all.
std::vector<CancelCall> CancelCalls(const std::vector<std::uint64_t>& shareIds);

// What one cancel call came to: the shares it named, and its failure when the service did
// not cancel them (the whole call fails: none of its shares is cancelled, as far as known).
struct CancelOutcome {
  std::vector<std::uint64_t> shareIds;
  bool sent = false;               // the call was made (false: left out, see below)
  std::optional<Failure> failure;  // none: every share it named is cancelled
};
// Cancels `shareIds` through `api` in the calls of CancelCalls, one after the other. After
// each call but the last, `goOn` (when given) is told what it came to and returns false to
// make no further call: it paces the calls and stops them on a failure that ends the run.
// The calls left out are in the result with sent false and failure Cancelled, as are those
// after `cancel` was set.
using CancelGoOn = std::function<bool(const CancelOutcome& previous)>;
std::vector<CancelOutcome> CancelShareIds(NetdiskApi& api,
                                          const std::vector<std::uint64_t>& shareIds,
                                          const std::atomic<bool>* cancel = nullptr,
                                          const CancelGoOn& goOn = {});

// Which records may be the link an unanswered share call made: those whose fsIds hold the
// row's fid or whose path is the row's path, created no earlier than kMatchLeadSeconds
// before the attempt (the clocks of the program and the service differ a little).
inline constexpr std::int64_t kMatchLeadSeconds = 60;
struct ShareMatch {
  std::size_t count = 0;              // 0: none made, 1: the one, more: several
  std::optional<ShareRecord> newest;  // the latest created of them
};
ShareMatch MatchShareRecord(std::string_view fid, std::string_view path, std::int64_t attemptTime,
                            const std::vector<ShareRecord>& records);

}  // namespace corvina::netdisk
