// libFuzzer entry for the share records reader: the input as one records page, and cut at its
// NUL bytes into the pages of a whole reading; the cancel calls and the matching of what was
// read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz_check.h"
#include "netdisk/share_records.h"

// Reads the input once as a single page, then again split at its NUL bytes into the pages of a
// whole reading, and checks the cancel calls and the matching built from what was read. A failed
// check aborts, as under libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvina::netdisk;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A fixed clock, so the same input always reads the same way.
  constexpr std::int64_t kNow = 1'750'000'000;

  ShareRecords one;
  const RecordsPage page = ReadShareRecordsPage(input, kNow, one);
  if (page.failure) {
    // A page that is not one keeps nothing of itself.
    CORVINA_FUZZ_CHECK(one.records.empty() && one.badEntries == 0);
  } else {
    // On success, each entry the page counted is either kept as a record or counted as bad.
    CORVINA_FUZZ_CHECK(one.records.size() + one.badEntries == page.entries);
  }
  for (const ShareRecord& r : one.records) {
    CORVINA_FUZZ_CHECK(r.shareId != 0);
    CORVINA_FUZZ_CHECK(r.created >= 0 && r.expires >= 0);
    CORVINA_FUZZ_CHECK((r.state == ShareState::Cancelled) == (r.status == kRecordStatusCancelled));
    const RecordValidity v = RecordValidityOf(r);
    CORVINA_FUZZ_CHECK((v.kind == RecordValidity::Kind::Permanent) == (r.expires == 0));
    CORVINA_FUZZ_CHECK(v.kind != RecordValidity::Kind::Days || (v.days > 0 && v.days <= 36500));
  }

  std::vector<std::string_view> pages;
  // Splitting "a\0b" gives the pages "a" and "b". A trailing NUL adds a final empty page, and an
  // input with no NUL is a single page.
  for (std::size_t start = 0;;) {
    const std::size_t nul = input.find('\0', start);
    // When no NUL is left, a length of npos makes substr take the rest of the input.
    pages.push_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  int asked = 0;
  const ShareRecords all = ReadAllShareRecords(
      [&](int k) {
        ++asked;
        CORVINA_FUZZ_CHECK(k == asked);
        if (k > static_cast<int>(pages.size()))
          return Reply::Failed({Failure::Kind::Connect, 0, false, {}});
        return Reply::Answer(std::string(pages[static_cast<std::size_t>(k - 1)]));
      },
      kNow, {}, {}, 50);
  // 50 is the page limit passed to the reader, so it asks for no more pages than that.
  CORVINA_FUZZ_CHECK(all.pagesRead <= asked && asked <= 50);
  CORVINA_FUZZ_CHECK(all.failure.has_value() == (all.end == RecordsEnd::Failed));
  std::unordered_set<std::uint64_t> ids;
  std::vector<std::uint64_t> idList;
  for (const ShareRecord& r : all.records) {
    CORVINA_FUZZ_CHECK(ids.insert(r.shareId).second);  // each share once
    idList.push_back(r.shareId);
  }

  std::size_t named = 0;
  // Together, the calls must name every distinct id exactly as often as there are ids, with
  // between one and kCancelIdsPerCall ids in each call.
  for (const CancelCall& call : CancelCalls(idList)) {
    CORVINA_FUZZ_CHECK(!call.shareIds.empty() && call.shareIds.size() <= kCancelIdsPerCall);
    CORVINA_FUZZ_CHECK(call.body.rfind("shareid_list=%5B", 0) == 0);
    // find_first_not_of treats its argument as a set of characters, so the body may hold only
    // those characters.
    CORVINA_FUZZ_CHECK(call.body.find_first_not_of("shareid_lt=%5BD0123456789,") ==
                       std::string::npos);
    named += call.shareIds.size();
  }
  CORVINA_FUZZ_CHECK(named == ids.size());

  if (!all.records.empty()) {
    const ShareRecord& first = all.records.front();
    const std::string fid = first.fsIds.empty() ? std::string() : std::to_string(first.fsIds[0]);
    const ShareMatch match = MatchShareRecord(fid, first.path, first.created, all.records);
    CORVINA_FUZZ_CHECK(match.count <= all.records.size());
    CORVINA_FUZZ_CHECK(match.count == 0 ||
                       (match.newest && match.newest->created >= first.created));
    // A record that has an fs id or a path must at least match itself.
    CORVINA_FUZZ_CHECK(match.count > 0 || (fid.empty() && first.path.empty()));
  }
  return 0;
}
