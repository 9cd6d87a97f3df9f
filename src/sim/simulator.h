// The simulated netdisk: a real HTTPS + HTTP server on 127.0.0.1 that answers the web pages
// and the API calls the program uses (the five of the queue, the share records and their cancel),
// driven by an account description (see README.md in this folder). Tests, benchmarks and the
// desktop program's demo mode start it in-process; corvina-netdisk-sim starts it beside another
// process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvina::sim {

struct SimCookie {
  std::string name, value, domain, path;
  bool secure = false, httpOnly = false;
};

struct RecordedRequest {
  std::string scheme;  // "https" (the connection was TLS) or "http"
  int port = 0;        // the local port it arrived on: port() or secondPort()
  std::string method;  // "GET", "POST"
  std::string target;  // path + query exactly as received
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;
  // The Set-Cookie values of the answer ("PANPSC=…; Path=/"), in the order sent.
  std::vector<std::string> answerCookies;

  std::string Header(std::string_view name) const;  // case-insensitive, "" when absent
  // The cookies of every Cookie header, in the order sent (names as sent, values raw).
  std::vector<std::pair<std::string, std::string>> Cookies() const;
  // The value of the first cookie called `name` (case-sensitive); `found` tells whether one was.
  std::string Cookie(std::string_view name, bool* found = nullptr) const;
};

struct SimOptions {
  std::string accountJson;  // empty: the built-in demo account
  int port = 0;             // 0: pick a free one
  bool autoLogin = false;   // first visit to /disk/home signs in
  bool record = true;
};

// Paging of /api/list: a request with `&page=k&num=n` gets entries (k-1)*n+1 … k*n of the
// folder (folders first, then files; n capped at kMaxListPage); one without them gets the
// first "default page" of entries.
inline constexpr int kMaxListPage = 1000;

// The share records: a request may ask for up to this many records a page (more is cut to it),
// and a cancel call names 1 to kMaxCancelIds shares.
inline constexpr int kMaxRecordPage = 100;
inline constexpr int kMaxCancelIds = 100;

// The `status` of a share record: what the simulator writes for each state of a share.
inline constexpr int kShareStatusValid = 0;
inline constexpr int kShareStatusCancelled = 1;
inline constexpr int kShareStatusExpired = 2;

// The calls whose answers can be spoiled on purpose.
enum class SimCall { Home, List, Quota, Share, DirSize, TaskQuery, Records, Cancel };

// How an answer is spoiled. `delayMs` waits before answering (and combines with a mode);
// `times` limits the fault to the next N answers of that call it applies to (<0: until
// cleared). The last three members narrow the calls it applies to; left at their defaults it
// applies to every call of its kind.
struct SimFault {
  enum class Mode {
    None,
    Html502,       // a 502 nginx page
    Empty200,      // 200 with an empty body
    CloseMidBody,  // the real answer, cut after half its body (the call's effect happens)
    Errno,         // 200 {"errno":<errnoValue>,"request_id":N} (no effect)
    Redirect302,   // 302 with "Location: <location>" and an empty body (no effect)
    Drop,          // the connection is closed without an answer (no effect)
    Answer200,     // 200 with `body` exactly as given, as JSON (no effect): a hostile service
  };
  SimFault() = default;
  // Lets the common case be written {mode, delayMs, times}.
  SimFault(Mode mode, int delayMs = 0, int times = -1)
      : mode(mode), delayMs(delayMs), times(times) {}

  Mode mode = Mode::None;
  int delayMs = 0;
  int times = -1;
  int errnoValue = 0;    // Mode::Errno
  std::string location;  // Mode::Redirect302: the whole URL, or a path on this server
  std::string body;      // Mode::Answer200: the answer's bytes, any bytes
  // Only calls about this item: share (fid_list), list (the listed folder), dirsize and
  // taskquery (the measured folder), cancel (a share of it among the ids). 0: any.
  std::uint64_t fsId = 0;
  std::string path;  // the same by path ("/a/b"; "/" is the top folder); "": any
  // list and records only: only this page (1-based; a listing without page is page 1)
  int page = 0;
};

// One share link the simulator made (by a share call, or seeded by SeedShares).
struct SimShare {
  std::uint64_t fsId = 0;
  std::string pwd;
  int period = 0;  // days; 0: permanent
  std::string link;
  std::uint64_t shareId = 0;
  std::string path;        // the shared item's path
  std::int64_t ctime = 0;  // when it was made, seconds since 1970
  // When the link stops working: ctime + period days, or the moment MarkShareExpired was
  // called; 0: never.
  std::int64_t expiresAt = 0;
  bool cancelled = false;  // by a cancel call or MarkShareCancelled
};

class Simulator {
 public:
  explicit Simulator(SimOptions options = {});
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool Start();  // listens on 127.0.0.1; false on failure (see lastError())
  void Stop();
  int port() const;
  std::string host() const;      // "127.0.0.1:<port>"
  std::string caFile() const;    // PEM path of the self-signed certificate (also the CA to trust)
  std::string bdstoken() const;  // the token of the signed-in session
  std::string accountName() const;
  std::string userName() const;  // sign-in form values of the account
  std::string password() const;
  std::string lastError() const;  // why Start() failed

  // Signs in as a browser would; returns the cookies a browser would now hold for the host.
  std::vector<SimCookie> SignIn();
  // Forgets every signed-in session: later calls answer errno -6 until the next sign-in.
  void SignOutAll();

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // Every share made since start (share calls and seeds alike), in the order made.
  int SharesMade() const;
  std::vector<SimShare> Shares() const;
  void SetShareLimit(int n);  // errno 110 after n successful shares; <0: no limit

  // Adds `count` share records as if that many share calls had been made before now, one a
  // second, the newest a second ago: each shares the next shareable item of the account in
  // listing order (depth first; the items repeat when there are fewer), with a random code
  // and `period` days (0: permanent). They count towards SharesMade() and the share limit's
  // count, and their links open like any other. Needs Start().
  void SeedShares(int count, int period = 0);
  // The share's record then says cancelled, or expired (expiring now, a permanent one too);
  // its link page says it is gone. False when no share has that id.
  bool MarkShareCancelled(std::uint64_t shareId);
  bool MarkShareExpired(std::uint64_t shareId);

  // While on, every API call of a signed-in session answers errno 132, as when the service
  // wants a security check before it goes on; the pages are not affected.
  void SetSecurityCheck(bool wanted);

  // Replaces every fault of `call` by `fault` (a fault that spoils nothing clears them).
  void SetFault(SimCall call, SimFault fault);
  // Adds a fault beside those `call` has; an answer takes the first that applies to it.
  void AddFault(SimCall call, SimFault fault);
  void ClearFaults();
  // Shorthands for AddFault:
  // answers {"errno":<value>,"request_id":N} to the next `times` calls (<0: all) of `call`,
  // only to those about `fsId` when it is not 0.
  void SetErrnoFault(SimCall call, int errnoValue, int times = -1, std::uint64_t fsId = 0);
  // spoils page `page` of the listing of folder `dir` ("/a/b") with `mode` (Html502,
  // CloseMidBody, Drop, ...), for the next `times` requests of that page.
  void SetListPageFault(const std::string& dir, int page, SimFault::Mode mode, int times = -1);
  // answers `call` with 302 to `location` (a whole URL, e.g. SecondServerUrl("/x")).
  void SetRedirect(SimCall call, const std::string& location, int times = -1);
  // answers `call` with 200 and `body` as it is, for the next `times` calls (<0: all).
  void SetAnswer(SimCall call, const std::string& body, int times = -1);

  // While on, every API call (list, quota, share/set, dirsize, taskquery, the share records
  // and their cancel) answers errno -6 as if the session had expired; the sessions are kept, so
  // turning it off makes them work again. The pages (/disk/home, /login) are not affected.
  void SetSignedOut(bool signedOut);

  // Unpaged /api/list requests get at most n entries (n > 0), or the whole folder (n == 0);
  // n < 0 goes back to the account's own rule (see README.md, "listPageSize").
  void SetListPageSize(int n);
  // The page size an unpaged listing of `dir` gets now; 0: the whole folder.
  int ListPageSize(const std::string& dir) const;

  // Answers of `call` carry "Set-Cookie: <name>=<new value each answer><attributes>"
  // (e.g. "PANPSC=3f2a…; Path=/"); the value sent is in the request's record
  // (answerCookies). An empty name stops it for that call.
  void SetAnswerCookie(SimCall call, const std::string& name = "PANPSC",
                       const std::string& attributes = "; Path=/");

  // A second server on another port of 127.0.0.1, with the same certificate (https and http
  // again): a target for redirects that counts as another host when reached as "localhost".
  // It answers every request with a small HTML page (200) and records it like the first
  // (RecordedRequest::port tells them apart). Returns its port, 0 on failure; Stop() ends it.
  int StartSecondServer();
  int secondPort() const;  // 0 while not started
  // "https://localhost:<secondPort()>" + pathAndQuery.
  std::string SecondServerUrl(const std::string& pathAndQuery) const;

  // The fs_id of the item at `path` ("/a/b"), 0 when there is none.
  std::uint64_t FsIdOf(const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The built-in demo account description (JSON text).
const std::string& DemoAccountJson();

bool LoadAccountFile(const std::string& path, std::string* json);  // helper for the executable

}  // namespace corvina::sim
