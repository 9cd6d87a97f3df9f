// The share records read from the simulated netdisk over TLS on 127.0.0.1 through the
// session: whole readings of several sizes, a failing page, cancels in calls of a hundred,
// the states of withdrawn and expired links, and an unanswered share found (or not) among
// the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "netdisk/share_records.h"
#include "signed_in.h"
#include "sim/simulator.h"

namespace corvina::netdisk {
namespace {

using sim::SimCall;
using sim::SimFault;
using sim::Simulator;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A 2,500-file folder to seed from, so that every seeded share is of another item.
const char kAccount[] = R"({
  "tree": [
    {"name": "资料", "generate": {"files": 2500, "name": "第{n}份.pdf", "size": 100}},
    {"name": "a b.txt", "fs_id": 12, "size": 5}
  ]
})";

class RecordsOnTheSimulator : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void Restart() {
    sim::SimOptions options;
    options.accountJson = kAccount;
    sim_ = std::make_unique<Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    session_ = corvina::testing::SignedInSession(*sim_);
  }

  // A link's own page, as anyone who has the link opens it.
  bool LinkOpens(const std::string& link) {
    HttpRequestParams p;
    p.url = link;
    p.trustedCaFile = sim_->caFile();
    p.trustedCaHost = sim_->host();
    HttpResponse response;
    HttpRequest(p, &response);
    return response.error == TransportError::None && response.statusCode == 200;
  }
  ShareRecords ReadAll(const RecordsProgress& progress = {}) {
    return ReadAllShareRecords(*session_, Now(), nullptr, progress);
  }
  std::optional<Failure> Cancel(const std::vector<std::uint64_t>& ids) {
    return ServiceFailureOf(session_->CancelShares(ids, nullptr));
  }
  std::map<std::uint64_t, ShareState> States() {
    std::map<std::uint64_t, ShareState> states;
    for (const ShareRecord& r : ReadAll().records) states[r.shareId] = r.state;
    return states;
  }

  std::unique_ptr<Simulator> sim_;
  std::shared_ptr<Session> session_;
};

TEST_F(RecordsOnTheSimulator, EveryShareArrivesOnceNewestFirstAsTheSimulatorMadeIt) {
  for (const int count : {0, 99, 100, 101, 2500}) {
    SCOPED_TRACE(count);
    Restart();
    sim_->SeedShares(count, 7);
    sim_->ClearRequests();
    std::vector<std::pair<int, std::size_t>> progress;
    const ShareRecords read = ReadAll(
        [&progress](int pages, std::size_t records) { progress.emplace_back(pages, records); });
    ASSERT_EQ(read.end, RecordsEnd::Complete);
    EXPECT_EQ(read.badEntries, 0u);
    const int pages = std::max(1, (count + 99) / 100);
    EXPECT_EQ(read.pagesRead, pages);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(),
              (std::pair<int, std::size_t>{pages, static_cast<std::size_t>(count)}));

    // Newest first: the reverse of the order made, every field as the simulator keeps it.
    const auto made = sim_->Shares();
    ASSERT_EQ(read.records.size(), made.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
      const ShareRecord& r = read.records[k];
      const sim::SimShare& s = made[made.size() - 1 - k];
      ASSERT_EQ(r.shareId, s.shareId) << k;
      EXPECT_EQ(r.fsIds, std::vector<std::uint64_t>{s.fsId}) << k;
      EXPECT_EQ(r.link, s.link) << k;
      EXPECT_EQ(r.path, s.path) << k;
      EXPECT_EQ(r.code, s.pwd) << k;
      EXPECT_EQ(r.created, s.ctime) << k;
      EXPECT_EQ(r.expires, s.expiresAt) << k;
      EXPECT_EQ(r.state, ShareState::Valid) << k;
      EXPECT_EQ(RecordValidityOf(r).kind, RecordValidity::Kind::Days) << k;
      EXPECT_EQ(RecordValidityOf(r).days, 7) << k;
    }
    if (count == 2500) {
      // The folder itself first, then its files: the oldest is the folder's link.
      EXPECT_EQ(read.records.back().path, "/资料");
      EXPECT_EQ(read.records.front().path, "/资料/第2499份.pdf");
    }

    // Exactly the pages needed, each asked once as the addresses say, sent like a share:
    // the session's cookies and the home page as the Referer.
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(pages));
    for (int page = 1; page <= pages; ++page) {
      const sim::RecordedRequest& r = requests[page - 1];
      const std::string url = ShareRecordsUrl(sim_->host(), sim_->bdstoken(), page);
      EXPECT_EQ(r.target, url.substr(url.find("/share/record")));
      EXPECT_EQ(r.scheme, "https");
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.Header("Referer"), "https://" + sim_->host() + "/disk/home?");
      EXPECT_FALSE(r.Cookie("BDUSS").empty());
    }
  }
}

TEST_F(RecordsOnTheSimulator, AFailingPageEndsTheReadingWithTheRecordsBeforeIt) {
  sim_->SeedShares(350);
  SimFault page3(SimFault::Mode::Html502, 0, 1);
  page3.page = 3;
  sim_->AddFault(SimCall::Records, page3);
  const ShareRecords broken = ReadAll();
  EXPECT_EQ(broken.end, RecordsEnd::Failed);
  ASSERT_TRUE(broken.failure);
  EXPECT_EQ(broken.failure->kind, Failure::Kind::HttpStatus);
  EXPECT_EQ(broken.failure->number, 502);
  EXPECT_EQ(broken.pagesRead, 2);
  EXPECT_EQ(broken.records.size(), 200u);

  // The service wants a security check: the first page says so with errno 132.
  sim_->SetSecurityCheck(true);
  const ShareRecords refused = ReadAll();
  EXPECT_EQ(refused.end, RecordsEnd::Failed);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->kind, Failure::Kind::ServiceErrno);
  EXPECT_EQ(refused.failure->number, 132);
  EXPECT_TRUE(refused.records.empty());
  sim_->SetSecurityCheck(false);

  // The fault was for one answer: read again, every record comes.
  EXPECT_EQ(ReadAll().records.size(), 350u);
}

TEST_F(RecordsOnTheSimulator, CancellingTwoHundredFiftyTakesThreeCallsAndAFailedOneCancelsNone) {
  sim_->SeedShares(300);
  const ShareRecords before = ReadAll();
  ASSERT_EQ(before.records.size(), 300u);
  std::vector<std::uint64_t> chosen;
  for (std::size_t k = 0; k < 250; ++k) chosen.push_back(before.records[k].shareId);
  const std::vector<CancelCall> calls = CancelCalls(chosen);
  ASSERT_EQ(calls.size(), 3u);

  // The second call names a share of this item, and the service refuses it.
  SimFault refuse(SimFault::Mode::Errno, 0, 1);
  refuse.errnoValue = 9;
  refuse.fsId = before.records[150].fsIds.at(0);
  sim_->AddFault(SimCall::Cancel, refuse);
  sim_->ClearRequests();
  int toldOf = 0;
  const std::vector<CancelOutcome> outcomes =
      CancelShareIds(*session_, chosen, nullptr, [&toldOf](const CancelOutcome&) {
        ++toldOf;
        return true;
      });
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(toldOf, 2);  // between the calls
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(outcomes[k].shareIds, calls[k].shareIds) << k;
    EXPECT_TRUE(outcomes[k].sent) << k;
  }
  EXPECT_FALSE(outcomes[0].failure);
  ASSERT_TRUE(outcomes[1].failure);
  EXPECT_EQ(outcomes[1].failure->kind, Failure::Kind::ServiceErrno);
  EXPECT_EQ(outcomes[1].failure->number, 9);
  EXPECT_FALSE(outcomes[2].failure);
  const auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(requests[k].method, "POST");
    EXPECT_EQ(requests[k].target,
              "/share/cancel?channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=" +
                  sim_->bdstoken());
    EXPECT_EQ(requests[k].body, calls[k].body);
    EXPECT_EQ(requests[k].Header("Referer"), "https://" + sim_->host() + "/disk/home?");
  }

  const auto states = States();
  ASSERT_EQ(states.size(), 300u);
  for (std::size_t k = 0; k < 300; ++k) {
    const bool cancelled = k < 100 || (k >= 200 && k < 250);
    EXPECT_EQ(states.at(before.records[k].shareId),
              cancelled ? ShareState::Cancelled : ShareState::Valid)
        << k;
  }
  // The refused call can be sent again.
  EXPECT_FALSE(Cancel(calls[1].shareIds));
  EXPECT_EQ(States().at(before.records[150].shareId), ShareState::Cancelled);
}

// A cancel the service could not take as one call goes nowhere.
TEST_F(RecordsOnTheSimulator, ACancelNamingNoShareOrTooManyIsRefusedUnsent) {
  std::vector<std::uint64_t> tooMany;
  for (std::uint64_t id = 1; id <= 101; ++id) tooMany.push_back(id);
  for (const auto& ids : {std::vector<std::uint64_t>{}, std::vector<std::uint64_t>{0},
                          std::vector<std::uint64_t>{7, 0}, tooMany}) {
    const Reply reply = session_->CancelShares(ids, nullptr);
    ASSERT_TRUE(reply.failure) << ids.size();
    EXPECT_EQ(reply.failure->kind, Failure::Kind::BadItem) << ids.size();
    EXPECT_FALSE(reply.failure->requestSent) << ids.size();
  }
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(RecordsOnTheSimulator, WithdrawnAndExpiredLinksReadAsSuchAndNoLongerOpen) {
  sim_->SeedShares(4);
  const auto made = sim_->Shares();
  ASSERT_FALSE(Cancel({made[0].shareId}));
  ASSERT_TRUE(sim_->MarkShareCancelled(made[1].shareId));
  ASSERT_TRUE(sim_->MarkShareExpired(made[2].shareId));

  const ShareRecords read = ReadAll();
  std::map<std::uint64_t, const ShareRecord*> byId;
  for (const ShareRecord& r : read.records) byId[r.shareId] = &r;
  ASSERT_EQ(byId.size(), 4u);
  EXPECT_EQ(byId[made[0].shareId]->state, ShareState::Cancelled);
  EXPECT_EQ(byId[made[1].shareId]->state, ShareState::Cancelled);
  EXPECT_EQ(byId[made[2].shareId]->state, ShareState::Expired);
  EXPECT_EQ(RecordValidityOf(*byId[made[2].shareId]).kind, RecordValidity::Kind::Until);
  EXPECT_EQ(byId[made[3].shareId]->state, ShareState::Valid);
  EXPECT_EQ(RecordValidityOf(*byId[made[3].shareId]).kind, RecordValidity::Kind::Permanent);

  for (int k = 0; k < 4; ++k) EXPECT_EQ(LinkOpens(made[k].link), k == 3) << k;
}

TEST_F(RecordsOnTheSimulator, AnUnansweredShareIsFoundInTheRecordsOnlyWhenTheServiceMadeIt) {
  auto share = [&](std::uint64_t fid) {
    return session_->ShareSet(std::to_string(fid), "ab12", Validity::Permanent, nullptr);
  };
  const std::uint64_t acted = sim_->FsIdOf("/资料/第7份.pdf");
  const std::uint64_t dropped = sim_->FsIdOf("/资料/第8份.pdf");
  sim_->SeedShares(3);  // older links of other items

  // The service makes the link and the answer breaks off; the next call never arrives.
  const std::int64_t attempt = Now();
  sim_->SetFault(SimCall::Share, {SimFault::Mode::CloseMidBody, 0, 1});
  EXPECT_FALSE(share(acted).ok());
  sim_->SetFault(SimCall::Share, {SimFault::Mode::Drop, 0, 2});
  EXPECT_FALSE(share(dropped).ok());
  ASSERT_EQ(sim_->SharesMade(), 4);

  const ShareRecords read = ReadAll();
  const ShareMatch found =
      MatchShareRecord(std::to_string(acted), "/资料/第7份.pdf", attempt, read.records);
  EXPECT_EQ(found.count, 1u);
  ASSERT_TRUE(found.newest);
  EXPECT_EQ(found.newest->link, sim_->Shares().back().link);
  EXPECT_EQ(found.newest->code, "ab12");
  EXPECT_EQ(
      MatchShareRecord(std::to_string(dropped), "/资料/第8份.pdf", attempt, read.records).count,
      0u);

  // Shared again after the answer came: two links, the newer taken.
  sim_->ClearFaults();
  const Reply again = share(acted);
  ASSERT_TRUE(again.ok());
  const ShareMatch twice = MatchShareRecord(std::to_string(acted), "", attempt, ReadAll().records);
  EXPECT_EQ(twice.count, 2u);
  ASSERT_TRUE(twice.newest);
  EXPECT_EQ(twice.newest->shareId, sim_->Shares().back().shareId);
}

}  // namespace
}  // namespace corvina::netdisk
