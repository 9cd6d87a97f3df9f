// The netdisk web service as the program uses it: the session every call goes through, its
// calls (the five of the queue, the share records and their cancel), the checks a service
// text passes before it goes into a URL or is kept, the listing of one folder, folder sizes
// and capacity, and the call that turns one queue row into a share link.
//
// Everything here is plain C++ without windows; the share workers and the window sit above.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/connection_pool.h"
#include "http/cookies.h"
#include "http/http_request.h"

namespace corvina {
class JsonDocument;
}

namespace corvina::netdisk {

// Where the service is. `host` is "host" or "host:port"; `caFile` names a PEM certificate
// trusted for that host in addition to the system's (certificates are always verified).
struct Settings {
  std::string host = "pan.baidu.com";
  std::string caFile;
  // CORVINA_NETDISK_HOST and CORVINA_CA_FILE, with the defaults above.
  static Settings FromEnvironment();
};

// Why a service call gave no usable answer. Travels up unchanged to whoever tells the user.
struct Failure {
  enum class Kind {
    Connect,        // no connection (name, refusal, TLS handshake)
    Certificate,    // the server's certificate was not trusted
    Timeout,        // the answer did not come in time
    BrokenOff,      // the connection closed before the answer was complete
    HttpStatus,     // an HTTP status other than 2xx; `number` holds it
    TooLarge,       // the answer was longer than the call allows
    NotJson,        // the answer was not the service's JSON (a page, nothing)
    ServiceErrno,   // the service said no; `number` holds its errno
    BadItem,        // refused before sending: the item's id cannot go on the wire
    Cancelled,      // given up by the program (stop, close)
    PagingIgnored,  // a listing page came back the same as the one before it
    OffOrigin,      // the service redirected the call away from its host; `message` says where
    BadLink,        // the service said the link was made, but gave no share link of its host
    BadTaskId,      // the size task's id was not a plain number: it cannot go on the wire
    Interrupted,    // the program ended while the request was out (found when the queue is
                    // read back from the store): the service may have acted
    Other,          // the request could not be made
  };
  Kind kind = Kind::Other;
  long number = 0;
  // The request had gone out whole before the answer was lost: the service may have acted.
  bool requestSent = false;
  // The service's own message with an errno, when it sent one; for OffOrigin, the host (and
  // port) the redirect named; for Other, what is known of the cause (a result kept from
  // before failures were stored as values).
  std::string message;

  bool operator==(const Failure&) const = default;
};

// A service call's result: the answer's body (program text), or a failure with its reason.
// A failed reply may still hold what arrived, for reading; it is never an answer.
struct Reply {
  std::string body;
  std::optional<Failure> failure;

  bool ok() const { return !failure.has_value(); }
  static Reply Answer(std::string body) { return {std::move(body), std::nullopt}; }
  static Reply Failed(Failure failure, std::string body = {}) {
    return {std::move(body), std::move(failure)};
  }
};

// The failure a body holds by itself: not the service's JSON, or an errno other than 0.
// A reply that already failed keeps its failure.
std::optional<Failure> ServiceFailureOf(const Reply& reply);
// The same, leaving the parsed body in `answer` for the caller's further fields.
std::optional<Failure> ServiceFailureOf(const Reply& reply, JsonDocument& answer);

// How long a share link stays valid.
enum class Validity { Permanent, OneDay, SevenDays, ThirtyDays };
// The period the service takes for it: "0", "1", "7", "30".
std::string_view WirePeriod(Validity validity);

// The most entries the service gives on one listing page, and what every page asks for.
inline constexpr int kListPageEntries = 1000;

// What the service's texts must look like before they go into a URL or are kept. Each
// refuses anything else, so a text from the page or an answer cannot add to a request.
// bdstoken, as the signed-in page writes it: exactly 32 hexadecimal digits.
bool IsBdstoken(std::string_view text);
// A size task's id: decimal digits only, at least one.
bool IsTaskId(std::string_view text);
// A share link of the netdisk at `host` ("host" or "host:port", as in Settings):
// "https://" + host + "/s/" + one or more of A-Z, a-z, 0-9, "-" and "_", nothing more. The
// host is compared without regard to letter case.
bool IsShareLink(std::string_view link, std::string_view host);

// The calls and who they are made for: the five of the queue, and the account's share
// records with their cancel (share_records.h reads them). The session below speaks HTTP(S);
// tests of the logic above substitute their own. A reply fails for transport reasons and
// HTTP statuses; what the service says inside a body is read by the callers
// (ServiceFailureOf).
class NetdiskApi {
 public:
  virtual ~NetdiskApi() = default;
  // One page of the folder's entries: entries (page-1)*kListPageEntries+1 onwards, at most
  // kListPageEntries of them; page counts from 1.
  virtual Reply ListDir(const std::string& path, int page, const std::atomic<bool>* cancel) = 0;
  virtual Reply Quota(const std::atomic<bool>* cancel) = 0;
  virtual Reply ShareSet(const std::string& fid, const std::string& pwd, Validity validity,
                         const std::atomic<bool>* cancel) = 0;
  virtual Reply DirSize(const std::string& path, const std::atomic<bool>* cancel) = 0;
  virtual Reply TaskQuery(const std::string& taskid, const std::atomic<bool>* cancel) = 0;
  // One page of the account's share records (kRecordPageEntries of share_records.h a page,
  // newest first); page counts from 1.
  virtual Reply ListShares(int page, const std::atomic<bool>* cancel) = 0;
  // Cancels the shares named, 1 to kCancelIdsPerCall of them (share_records.h), in one call.
  virtual Reply CancelShares(const std::vector<std::uint64_t>& shareIds,
                             const std::atomic<bool>* cancel) = 0;
  // The signed-in account's name; empty before sign-in or when the page showed none.
  virtual std::string Account() const = 0;
  // Where the service is ("host" or "host:port"): the links it makes must point there.
  virtual std::string Host() const = 0;
};

// What one answer of a session call leaves in the session's jar: the Set-Cookie lines of the
// hops at `host` (the configured "host" or "host:port"; any port), taken as a browser takes
// them; nothing at all unless the answer is complete (no transport failure: not cut off, not
// cancelled, not too large).
void TakeAnswerCookies(CookieJar& jar, std::string_view host, const HttpResponse& response);

// The one session with the real service (or the simulated one). It owns where the service is
// (the settings), the cookies, and, from sign-in on, bdstoken and the account; every call of
// the program goes through it, so a cookie that any answer refreshes reaches the next call of
// every kind, listings, share runs and size runs alike. It may be made before sign-in: the
// embedded browser fills its cookie jar while the user signs in.
//
// Every call goes over https to the configured host, whose extra certificate is trusted for
// that host and port only, and carries the cookies a browser would send to its URL. Only that
// origin answers: a redirect to any other scheme, host or port is not followed, and the call
// fails as OffOrigin with the host it named; nothing is sent there. Cookies
// come back only as a browser takes them (StoreSetCookie): from an answer of the configured
// host (a hop to another host sets none), and only from a complete answer: a transport
// failure, a cut-off body or a cancelled call changes no cookie (TakeAnswerCookies). The jar
// holds only cookies for the configured host, within the bounds browsers keep (CookieJar).
//
// Thread-safe: listings, share runs and size runs call it at the same time.
class Session final : public NetdiskApi {
 public:
  explicit Session(Settings settings);

  // What the signed-in page showed: the token the quota, share and records calls carry, and
  // the account the share results are written for. A token that is not IsBdstoken is
  // refused (false) and nothing changes: the page could not be read as a session.
  bool SignIn(std::string bdstoken, std::string account);
  std::string Bdstoken() const;
  std::string Account() const override;
  const Settings& settings() const { return settings_; }
  // The session's cookies: the embedded browser puts what it holds here, the session's own
  // answers what they set.
  CookieJar& cookies() { return cookies_; }
  const CookieJar& cookies() const { return cookies_; }

  // List and quota go out as bare reads, as the browser's page makes them: Host and the
  // Cookie line only, the body's raw bytes.
  Reply ListDir(const std::string& path, int page, const std::atomic<bool>* cancel) override;
  Reply Quota(const std::atomic<bool>* cancel) override;
  Reply ShareSet(const std::string& fid, const std::string& pwd, Validity validity,
                 const std::atomic<bool>* cancel) override;
  Reply DirSize(const std::string& path, const std::atomic<bool>* cancel) override;
  // A taskid that is not IsTaskId fails as BadTaskId without a request (an empty one goes
  // out empty, as a size task that did not start has none).
  Reply TaskQuery(const std::string& taskid, const std::atomic<bool>* cancel) override;
  // Both go out like ShareSet: the engine's usual lines, the Referer, the bdstoken. A cancel
  // naming no share, more than kCancelIdsPerCall or the id 0 fails as BadItem unsent.
  Reply ListShares(int page, const std::atomic<bool>* cancel) override;
  Reply CancelShares(const std::vector<std::uint64_t>& shareIds,
                     const std::atomic<bool>* cancel) override;
  std::string Host() const override { return settings_.host; }
  // The home page of the file list as the sign-in opens it, its bytes as they came (the page
  // says it is UTF-8). Redirects are followed within the host only: the service sends a
  // visitor who is not signed in to its sign-in host, which reads here as an empty page.
  Reply HomePage(const std::atomic<bool>* cancel);

 private:
  // Sends one call to the configured host with the session's cookies and takes the cookies
  // its answer sets; `response`, when given, receives the engine's whole response.
  Reply Send(HttpRequestParams params, HttpResponse* response = nullptr);

  const Settings settings_;
  CookieJar cookies_;
  // Every call goes to the one origin with the one trust: connections and TLS sessions are
  // kept and taken again, as a browser keeps them.
  const std::shared_ptr<ConnectionPool> pool_;
  mutable std::mutex mutex_;  // guards the two below
  std::string bdstoken_;
  std::string account_;
};

// --- Listing --------------------------------------------------------------------------
// One entry of the folder list or the file list, as the service described it.
struct ListingRow {
  std::string name;
  std::string path;
  std::string fsId;
  bool folder = false;
  std::int64_t sizeBytes = 0;  // files only: a folder's size is measured on its own
};
struct Listing {
  std::vector<ListingRow> folders;
  std::vector<ListingRow> files;
  // Set when a page could not be read; the rows are then those of the pages before it and
  // what the failed page held, if anything.
  std::optional<Failure> failure;
  // The folder may hold more than the rows: a page failed before the last page was read.
  bool incomplete = false;
  int pagesRead = 0;  // pages whose answer came and was read (one that broke the listing too)
};
// Reads one ListDir answer into `into` (rows appended; every row's fs_id, size and path come
// from the same entry). Returns the number of entries the answer's list held, rows or not.
// Sets into.failure when the answer is not a whole listing: not the service's JSON, an errno
// other than 0, or cut off (the complete entries before the cut still give rows).
std::size_t ReadListingPage(std::string_view body, Listing& into);
// One answer on its own: ReadListingPage into an empty listing.
Listing ParseListing(std::string_view body);
// Lists a folder page by page (kListPageEntries a page) until a page holds fewer entries.
// A page that fails ends the listing: the rows read so far stay, `failure` says why and
// `incomplete` is set.
Listing ListFolder(NetdiskApi& api, const std::string& path,
                   const std::atomic<bool>* cancel = nullptr);
// ListFolder reading into `into`, with `afterPage` called after each answer it has read (one
// that broke the listing too, after its rows): it may take the rows read so far out of
// `into`, and returns false to read no further page (the caller then knows the folder may
// hold more; `incomplete` tells only of failures).
void ReadFolderPages(NetdiskApi& api, const std::string& path, Listing& into,
                     const std::atomic<bool>* cancel,
                     const std::function<bool(Listing& into)>& afterPage);
// Browsing paths: Home shows "/" and lists "", Up keeps the text before the last "/",
// Enter appends "/" + name.
std::string ParentPath(std::string_view current);
std::string ChildPath(std::string_view current, std::string_view name);

// --- Sizes and capacity ------------------------------------------------------------------
// "0 B", "1.5 KB", "2.79 GB": at most two decimals, units up to GB.
std::string SizeText(double bytes);

// Set by the size runner while a measurement polls (a skip asked for, the time limit run
// out); the measurement consumes and resets both.
struct SizeFlags {
  std::atomic<bool> skipRequest{false};
  std::atomic<bool> timedOut{false};
};
// What measuring one folder came to.
struct FolderSize {
  // The folder's size; none when the measurement was skipped, timed out, cancelled or failed.
  std::optional<std::int64_t> bytes;
  // Why it could not go on: the task's id was not one (BadTaskId), sent nowhere.
  std::optional<Failure> failure;
};
// Starts the size task of one folder and polls it. A start that brought no taskid polls with
// the empty one, until the skip, the time limit or a cancel ends it; a taskid that is not a
// plain number ends the measurement at once with its failure. `wait`, when given, is called
// before each poll with the pause to make (kFirstPollDelay, then kPollInterval) and returns
// false when the measurement is to be given up; without it the polls follow each other at
// once.
using PollWait = std::function<bool(std::chrono::milliseconds)>;
inline constexpr std::chrono::milliseconds kFirstPollDelay{300};
inline constexpr std::chrono::milliseconds kPollInterval{1000};
FolderSize MeasureFolder(NetdiskApi& api, const std::string& path, SizeFlags& flags,
                         const std::atomic<bool>* cancel = nullptr, const PollWait& wait = {});

struct Capacity {
  std::int64_t used = 0;
  std::int64_t total = 0;
  int percent = 0;    // used / total * 100, cut towards zero; 0 when total is 0
  std::string label;  // SizeText(used) + "/" + SizeText(total)
};
Capacity ReadCapacity(std::string_view quotaBody);

// --- Sharing ----------------------------------------------------------------------------
enum class ShareOutcome { Success, RateLimited, Failed };
// Four characters from the code alphabet, from a generator seeded once per process.
std::string RandomCode();

struct ShareResult {
  ShareOutcome outcome = ShareOutcome::Failed;
  std::string link;  // on success
  // On success, the service's id of the share (what cancels it); 0 when the answer gave none.
  std::uint64_t shareId = 0;
  std::optional<Failure> failure;  // otherwise; the rate limit is errno 110
};
// Shares one item with extraction code `code`, valid for `validity`. A fid that is not a
// plain decimal number fails without a request. A success whose link is not IsShareLink of
// the api's host fails as BadLink: such a text is never kept.
ShareResult ShareOne(NetdiskApi& api, const std::string& fid, const std::string& code,
                     Validity validity, const std::atomic<bool>* cancel = nullptr);

}  // namespace corvina::netdisk
