/*
 * Implements the simulated netdisk service on HttpServer, Account and ServerIdentity. A request to
 * the main server goes through Handle, Answer, Route and then one handler per endpoint. Answer
 * first takes any matching fault for the call, which may replace the answer outright, and puts the
 * security-check rule ahead of routing. Handle then records the request. Everything that changes
 * while serving (sessions, shares, size tasks, faults, switches and the recording) sits in
 * Simulator::Impl under one mutex, while the Account is only read. Start must succeed before
 * anything is served. The public Simulator methods change the same state under that mutex.
 */
#include "sim/simulator.h"

#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "sim/account.h"
#include "sim/certificate.h"
#include "sim/http_server.h"
#include "sim/text_util.h"

namespace corvina::sim {
namespace {

// Beyond this many recorded requests, the oldest are dropped.
constexpr std::size_t kMaxRecorded = 100000;

// The body sent by the Html502 fault with status 502, written as a proxy page rather than a
// service answer.
const char kBadGatewayPage[] =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
    "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

// Two hex digits per byte, so 16 bytes give 32 characters. When RAND_bytes fails,
// std::random_device fills the bytes instead.
std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    std::random_device device;
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Escapes the five characters that matter in element text and quoted attributes, so "a<b" becomes
// "a&lt;b".
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Inside a single-quoted script string.
std::string ScriptQuoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    if (c == '<') {
      out += "\\x3c";
      continue;
    }
    out += c;
  }
  return out;
}

// Accepts only 1 to 20 ASCII digits, with no sign or spaces. Wrapping past 2^64-1 fails the
// division test: for "18446744073709551616", next wraps to 0 at the last digit, and 0/10 differs
// from 1844674407370955161.
bool ParseUint64(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t next = result * 10 + static_cast<std::uint64_t>(c - '0');
    if (next / 10 != result) return false;
    result = next;
  }
  *value = result;
  return true;
}

// The share form exactly as the service takes it:
// schannel=4&channel_list=%5B%5D&period=<0|1|7|30>&pwd=<4 of a-z 0-9>&fid_list=%5B<fs_id>%5D
bool ReadShareForm(std::string_view body, SimShare* share) {
  // Consumes `text` from the front of body only when it matches exactly.
  auto take = [&body](std::string_view text) {
    if (body.substr(0, text.size()) != text) return false;
    body.remove_prefix(text.size());
    return true;
  };
  if (!take("schannel=4&channel_list=%5B%5D&period=") || body.empty()) return false;
  // The service's four periods, written exactly so: "00", "07" or "3" are refused.
  const std::string_view periodText = body.substr(0, body.find("&pwd="));
  const int period = periodText == "0"    ? 0
                     : periodText == "1"  ? 1
                     : periodText == "7"  ? 7
                     : periodText == "30" ? 30
                                          : -1;
  if (period < 0) return false;
  body.remove_prefix(periodText.size());
  // The password is exactly the next 4 characters; a longer one fails because "&fid_list=%5B" must
  // follow at once.
  if (!take("&pwd=") || body.size() < 4) return false;
  std::string pwd(body.substr(0, 4));
  for (char c : pwd) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  body.remove_prefix(4);
  // At least one character must come before the closing "%5D". For "&fid_list=%5B123%5D", the
  // digits left are "123".
  if (!take("&fid_list=%5B") || body.size() < 4 || body.substr(body.size() - 3) != "%5D") {
    return false;
  }
  if (!ParseUint64(std::string(body.substr(0, body.size() - 3)), &share->fsId)) return false;
  share->period = period;
  share->pwd = pwd;
  return true;
}

// The folder of a folder-size request body: list=[{"path":"<%-encoded path>"}]. The client
// sends the list unescaped, with the path itself percent-encoded; a value that was
// form-encoded once more is read as well.
bool ReadSizePath(const std::string& body, std::string* path) {
  if (body.rfind("list=", 0) != 0) return false;
  std::string value = body.substr(5);
  auto readPath = [path](const std::string& text) {
    // Parsing without exceptions turns malformed text into a discarded value, which fails
    // is_array.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_array() || doc.empty() || !doc[0].is_object()) return false;
    auto member = doc[0].find("path");
    if (member == doc[0].end() || !member->is_string()) return false;
    *path = NormalizePath(PercentDecode(member->get<std::string>()));
    return true;
  };
  // The raw value is tried first and the form-decoded one second. A body of
  // list=%5B%7B%22path%22... fails as JSON raw and parses after FormDecode.
  return readPath(value) || readPath(FormDecode(value));
}

// The listing query as the client sends it: "dir=<value>", optionally followed by
// "&page=<decimal>&num=<decimal>" (page from 1, num at least 1), nothing else.
struct ListQuery {
  // dir is PercentDecode followed by NormalizePath; page and num are read only when paged is set.
  std::string dir;  // %-decoded, slashes collapsed
  bool paged = false;
  std::uint64_t page = 1, num = 0;
};

bool ReadListQuery(std::string_view query, ListQuery* out) {
  if (query.substr(0, 4) != "dir=") return false;
  query.remove_prefix(4);
  std::size_t amp = query.find('&');
  out->dir = NormalizePath(PercentDecode(query.substr(0, amp)));
  if (amp == std::string_view::npos) return true;
  // Keeps the '&' so that the keys below match with it. For "dir=%2Fa&page=2&num=100" the result
  // is dir "/a", page 2, num 100, paged.
  query.remove_prefix(amp);
  auto number = [&query](std::string_view key, std::uint64_t* value) {
    if (query.substr(0, key.size()) != key) return false;
    query.remove_prefix(key.size());
    std::size_t end = query.find('&');
    // A value runs to the next '&' or the end, and zero is refused.
    if (!ParseUint64(std::string(query.substr(0, end)), value) || *value == 0) return false;
    query.remove_prefix(end == std::string_view::npos ? query.size() : end);
    return true;
  };
  // page must come before num, and nothing may follow. "dir=/a&num=5&page=1" is refused.
  if (!number("&page=", &out->page) || !number("&num=", &out->num) || !query.empty()) {
    return false;
  }
  out->paged = true;
  return true;
}

// The records query exactly as the service's web page sends it:
// channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=<t>&num=<n>&page=<k>&order=ctime&desc=1
// (num and page decimal, at least 1).
struct RecordQuery {
  std::uint64_t num = 0, page = 0;
};

// The query must match this text exactly, in order. `token` must equal the current bdstoken, so a
// token from an earlier start fails.
bool ReadRecordQuery(std::string_view query, const std::string& token, RecordQuery* out) {
  auto take = [&query](std::string_view text) {
    if (query.substr(0, text.size()) != text) return false;
    query.remove_prefix(text.size());
    return true;
  };
  auto number = [&query](std::uint64_t* value) {
    const std::size_t end = query.find('&');
    if (!ParseUint64(std::string(query.substr(0, end)), value) || *value == 0) return false;
    query.remove_prefix(end == std::string_view::npos ? query.size() : end);
    return true;
  };
  return take("channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=") && take(token) &&
         take("&num=") && number(&out->num) && take("&page=") && number(&out->page) &&
         take("&order=ctime&desc=1") && query.empty();
}

// The cancel form: shareid_list=%5B<id>,<id>,…%5D with 1 to kMaxCancelIds decimal ids.
bool ReadCancelForm(std::string_view body, std::vector<std::uint64_t>* ids) {
  constexpr std::string_view kOpen = "shareid_list=%5B", kClose = "%5D";
  // The length is checked before the two substr calls, so a short body cannot read past its ends.
  if (body.size() < kOpen.size() + kClose.size() || body.substr(0, kOpen.size()) != kOpen ||
      body.substr(body.size() - kClose.size()) != kClose) {
    return false;
  }
  body = body.substr(kOpen.size(), body.size() - kOpen.size() - kClose.size());
  ids->clear();
  while (true) {
    const std::size_t comma = body.find(',');
    std::uint64_t id = 0;
    // An empty id fails ParseUint64. That refuses an empty list "%5B%5D" and a trailing comma.
    // "shareid_list=%5B12,34%5D" yields {12, 34}.
    if (!ParseUint64(std::string(body.substr(0, comma)), &id)) return false;
    ids->push_back(id);
    // One id more than kMaxCancelIds refuses the whole form.
    if (ids->size() > static_cast<std::size_t>(kMaxCancelIds)) return false;
    if (comma == std::string_view::npos) return true;
    body.remove_prefix(comma + 1);
  }
}

// Status 200 with HttpResponse's default JSON content type.
HttpResponse Json(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

HttpResponse Html(std::string body, int status = 200) {
  HttpResponse response;
  response.status = status;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(body);
  return response;
}

}  // namespace

// The first header with a case-insensitive name match. A missing header and an empty one both give
// "".
std::string RecordedRequest::Header(std::string_view name) const {
  for (auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

// Reads every Cookie header. Each header is split on ';', leading spaces are trimmed, and parts
// without '=' are skipped. A value keeps everything after its first '=', so "a=1; b=x=y" gives (a,
// 1) and (b, x=y).
std::vector<std::pair<std::string, std::string>> RecordedRequest::Cookies() const {
  std::vector<std::pair<std::string, std::string>> cookies;
  for (auto& [name, value] : headers) {
    if (!EqualsIgnoreCase(name, "Cookie")) continue;
    std::size_t pos = 0;
    while (pos < value.size()) {
      std::size_t end = value.find(';', pos);
      if (end == std::string::npos) end = value.size();
      std::string part = value.substr(pos, end - pos);
      pos = end + 1;
      std::size_t first = part.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      part.erase(0, first);
      std::size_t eq = part.find('=');
      if (eq == std::string::npos) continue;
      cookies.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    }
  }
  return cookies;
}

// The first cookie with exactly this name, compared case-sensitively. `found` tells an absent
// cookie from an empty one.
std::string RecordedRequest::Cookie(std::string_view name, bool* found) const {
  for (auto& [key, value] : Cookies()) {
    if (key == name) {
      if (found) *found = true;
      return value;
    }
  }
  if (found) *found = false;
  return {};
}

struct Simulator::Impl {
  // A folder-size task. polls counts the TaskQuery calls made for it so far.
  struct Task {
    const Node* node;
    int polls = 0;
  };
  // Three random cookie values. Only bduss is remembered in sessions and checked.
  struct Session {
    std::string bduss, baiduid, stoken;
  };

  // What a call is about, for faults narrowed to an item or a page: one item, or for a
  // cancel call the items of all the shares it names.
  struct Subject {
    // The fs_ids and paths that item- or path-narrowed faults compare against. page stays 1 unless
    // the call is a listing or records query.
    std::vector<std::uint64_t> fsIds;
    std::vector<std::string> paths;
    std::uint64_t page = 1;
  };
  struct AnswerCookie {
    // attributes is appended directly after the random value.
    std::string name, attributes;
  };

  SimOptions options;
  std::unique_ptr<Account> account;
  std::unique_ptr<ServerIdentity> identity;
  HttpServer server;
  // A second listener with a fixed HTML page, started only on request through StartSecondServer.
  HttpServer second;
  // running and secondRunning are changed only by Start, Stop and StartSecondServer, outside the
  // mutex.
  bool secondRunning = false;
  bool running = false;
  // 32 hex digits, new on each Start. Quota, Share, Records and Cancel compare the query's
  // bdstoken to it and answer -6 on a mismatch.
  std::string bdstoken;
  // A random value written into the home page's initPrefetch call, new on each Start.
  std::string prefetchId;
  std::string lastError;

  // Guards every field below, including rng.
  mutable std::mutex mutex;
  std::set<std::string> sessions;  // BDUSS values of signed-in sessions
  std::deque<RecordedRequest> requests;
  // Copied from the account at Start. A negative value means no limit.
  int shareLimit = -1;
  std::vector<SimShare> shares;
  std::unordered_map<std::string, std::size_t> shareCodes;    // link code -> index in shares
  std::unordered_map<std::uint64_t, std::size_t> shareIndex;  // shareId -> index in shares
  // Indices of `shares`, newest first (ctime, then the later made first); rebuilt after a
  // share is added.
  std::vector<std::size_t> recordOrder;
  bool securityCheck = false;
  std::map<SimCall, std::vector<SimFault>> faults;
  std::map<SimCall, AnswerCookie> answerCookies;
  // ApiSignedIn refuses while this is on. The home page uses SignedIn alone, so it still sees the
  // session.
  bool signedOut = false;
  int listPageOverride = -1;  // SetListPageSize; <0: the account's rule
  // Tasks are never removed while running; Start clears them.
  std::unordered_map<std::uint64_t, Task> tasks;
  std::uint64_t nextTaskId = 0;
  std::mt19937_64 rng{std::random_device{}()};

  // A value from 100000000000000 up to 8999999999999999. rng is shared, so the mutex is held while
  // drawing.
  std::uint64_t RequestId() {
    std::lock_guard<std::mutex> lock(mutex);
    return 100000000000000ULL + rng() % 8900000000000000ULL;
  }

  // BDUSS is 96 hex digits, BAIDUID 32 hex digits followed by ":FG=1", and STOKEN 64 hex digits.
  Session NewSession() {
    Session session{RandomHex(48), RandomHex(16) + ":FG=1", RandomHex(32)};
    std::lock_guard<std::mutex> lock(mutex);
    sessions.insert(session.bduss);
    return session;
  }

  static void SetSessionCookies(HttpResponse& response, const Session& session) {
    response.headers.emplace_back("Set-Cookie", "BDUSS=" + session.bduss + "; Path=/; HttpOnly");
    response.headers.emplace_back("Set-Cookie", "BAIDUID=" + session.baiduid + "; Path=/");
    // STOKEN is marked Secure, so a client sends it back only over https.
    response.headers.emplace_back("Set-Cookie",
                                  "STOKEN=" + session.stoken + "; Path=/; Secure; HttpOnly");
  }

  // Signed in means the BDUSS cookie is present and its value is one that NewSession handed out.
  // SignOutAll empties the set.
  bool SignedIn(const RecordedRequest& request) {
    bool found = false;
    std::string bduss = request.Cookie("BDUSS", &found);
    if (!found) return false;
    std::lock_guard<std::mutex> lock(mutex);
    return sessions.count(bduss) > 0;
  }
  // The API calls also answer -6 while the signed-out switch is on.
  bool ApiSignedIn(const RecordedRequest& request) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (signedOut) return false;
    }
    return SignedIn(request);
  }

  // An override of 0 or more wins, and 0 means the whole folder. Otherwise the account's rule
  // applies.
  int ListPageSize(const Node* folder) {
    std::lock_guard<std::mutex> lock(mutex);
    return listPageOverride >= 0 ? listPageOverride : account->DefaultListPage(folder);
  }

  std::string NotSignedIn() {
    return "{\"errno\":-6,\"request_id\":" + std::to_string(RequestId()) + "}";
  }
  std::string Errno(int code) {
    return "{\"errno\":" + std::to_string(code) +
           ",\"err_msg\":\"\",\"request_id\":" + std::to_string(RequestId()) + "}";
  }

  // A fault with any of fsId, path or page set applies only to matching requests.
  static bool Narrowed(const SimFault& fault) {
    return fault.fsId != 0 || !fault.path.empty() || fault.page != 0;
  }

  // Takes the first fault of `call` that applies to this request, if any.
  SimFault TakeFault(SimCall call, const RecordedRequest& request, const std::string& query) {
    // The subject is worked out outside the lock, because SubjectOf takes the same non-recursive
    // mutex itself. The faults are then looked up again, since another thread may have changed
    // them in between.
    bool needSubject = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = faults.find(call);
      if (it == faults.end()) return {};
      for (auto& fault : it->second) needSubject = needSubject || Narrowed(fault);
    }
    Subject subject;
    if (needSubject) subject = SubjectOf(call, request, query);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = faults.find(call);
    if (it == faults.end()) return {};
    auto& rules = it->second;
    // Only listings and records have pages, so a page-narrowed rule on any other call never
    // applies.
    const bool paged = call == SimCall::List || call == SimCall::Records;
    // Rules are tried in the order they were added. A rule applies only when each narrowing it
    // sets matches: a rule with page 2 skips a listing of page 1.
    for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
      if (rule->fsId != 0 && std::find(subject.fsIds.begin(), subject.fsIds.end(), rule->fsId) ==
                                 subject.fsIds.end()) {
        continue;
      }
      if (!rule->path.empty() && std::find(subject.paths.begin(), subject.paths.end(),
                                           NormalizePath(rule->path)) == subject.paths.end()) {
        continue;
      }
      if (rule->page != 0 && (!paged || subject.page != static_cast<std::uint64_t>(rule->page))) {
        continue;
      }
      SimFault fault = *rule;
      // The copy is returned before the count goes down. times 2 serves two matching requests and
      // then the rule is erased. A negative times never counts down, so the rule stays.
      if (rule->times > 0 && --rule->times == 0) rules.erase(rule);
      if (rules.empty()) faults.erase(it);
      return fault;
    }
    return {};
  }

  // Reads what the request is about without validating the rest of it. A share body with a bad
  // form still yields its fs_id.
  Subject SubjectOf(SimCall call, const RecordedRequest& request, const std::string& query) {
    Subject subject;
    const Node* node = nullptr;
    switch (call) {
      case SimCall::Share: {
        std::string_view body = request.body;
        std::size_t at = body.find("fid_list=%5B");
        if (at == std::string_view::npos) break;
        body.remove_prefix(at + 12);
        std::uint64_t fsId = 0;
        if (ParseUint64(std::string(body.substr(0, body.find('%'))), &fsId)) {
          node = account->FindId(fsId);
          // An unknown fs_id is still listed, so an fsId-narrowed fault can match a share of a
          // missing item. A path is known only for existing items.
          if (!node) subject.fsIds.push_back(fsId);
        }
        break;
      }
      case SimCall::List: {
        ListQuery list;
        if (ReadListQuery(query, &list)) {
          node = account->FindPath(list.dir);
          // An unpaged listing keeps the default page 1.
          subject.page = list.page;
        }
        break;
      }
      case SimCall::DirSize: {
        std::string path;
        if (ReadSizePath(request.body, &path)) node = account->FindPath(path);
        break;
      }
      case SimCall::TaskQuery: {
        std::uint64_t taskId = 0;
        if (ParseUint64(PairValue(query, "taskid"), &taskId)) {
          std::lock_guard<std::mutex> lock(mutex);
          auto it = tasks.find(taskId);
          // A task-size query is about the item its task was made for.
          if (it != tasks.end()) node = it->second.node;
        }
        break;
      }
      case SimCall::Records: {
        RecordQuery records;
        if (ReadRecordQuery(query, bdstoken, &records)) subject.page = records.page;
        break;
      }
      case SimCall::Cancel: {
        std::vector<std::uint64_t> ids;
        if (!ReadCancelForm(request.body, &ids)) break;
        std::lock_guard<std::mutex> lock(mutex);
        // Ids of unknown shares add nothing.
        for (std::uint64_t id : ids) {
          auto it = shareIndex.find(id);
          if (it == shareIndex.end()) continue;
          subject.fsIds.push_back(shares[it->second].fsId);
          subject.paths.push_back(shares[it->second].path);
        }
        break;
      }
      default: break;
    }
    if (node) {
      subject.fsIds.push_back(node->fsId);
      subject.paths.push_back(node->path);
    }
    return subject;
  }

  // Adds a share (mutex held): its id, its link code and its place among the records.
  void AddShare(SimShare share, const std::string& code) {
    do {
      share.shareId = 1000000000000ULL + rng() % 9000000000000ULL;
    } while (shareIndex.count(share.shareId));
    shareIndex[share.shareId] = shares.size();
    shareCodes[code] = shares.size();
    shares.push_back(std::move(share));
    recordOrder.clear();
  }
  // "1" followed by 22 characters from a 64-character alphabet, 23 characters in all.
  std::string NewLinkCode() {  // mutex held
    static const char kLinkChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string code = "1";
    for (int i = 0; i < 22; ++i) code += kLinkChars[rng() % 64];
    return code;
  }
  const std::vector<std::size_t>& RecordOrder() {  // mutex held
    // The order is rebuilt only when its size differs from shares. It starts in reverse creation
    // order, and the stable sort by ctime (newest first) keeps that order among equal times. For
    // shares 0, 1, 2 with ctimes 5, 7, 5, the start is [2,1,0] and the result is [1,2,0].
    if (recordOrder.size() != shares.size()) {
      recordOrder.resize(shares.size());
      for (std::size_t i = 0; i < shares.size(); ++i) recordOrder[i] = shares.size() - 1 - i;
      std::stable_sort(
          recordOrder.begin(), recordOrder.end(),
          [this](std::size_t a, std::size_t b) { return shares[a].ctime > shares[b].ctime; });
    }
    return recordOrder;
  }

  // While the service wants a security check, a signed-in session's API calls get errno 132.
  bool SecurityCheckWanted(const RecordedRequest& request) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!securityCheck) return false;
    }
    return ApiSignedIn(request);
  }

  HttpResponse Answer(const RecordedRequest& request, const std::string& path,
                      const std::string& query);
  HttpResponse HandleSecond(const RecordedRequest& request);
  void Record(RecordedRequest request, const HttpResponse& response);

  HttpResponse Handle(const RecordedRequest& request);
  HttpResponse Route(const RecordedRequest& request, const std::string& path,
                     const std::string& query);
  HttpResponse Home(const RecordedRequest& request);
  HttpResponse SignInPage(const std::string& message);
  HttpResponse Login(const RecordedRequest& request);
  HttpResponse List(const RecordedRequest& request, const std::string& query);
  HttpResponse Quota(const RecordedRequest& request, const std::string& query);
  HttpResponse Share(const RecordedRequest& request, const std::string& query);
  HttpResponse DirSize(const RecordedRequest& request);
  HttpResponse TaskQuery(const RecordedRequest& request, const std::string& query);
  HttpResponse Records(const RecordedRequest& request, const std::string& query);
  HttpResponse Cancel(const RecordedRequest& request, const std::string& query);
  HttpResponse SharedPage(const std::string& code);
};

// The recorded copy also keeps the Set-Cookie values the answer carried.
void Simulator::Impl::Record(RecordedRequest request, const HttpResponse& response) {
  if (!options.record) return;
  for (auto& [name, value] : response.headers) {
    if (EqualsIgnoreCase(name, "Set-Cookie")) request.answerCookies.push_back(value);
  }
  std::lock_guard<std::mutex> lock(mutex);
  requests.push_back(std::move(request));
  if (requests.size() > kMaxRecorded) requests.pop_front();
}

// The path is split at the first '?' and is not decoded, so routing compares raw paths.
HttpResponse Simulator::Impl::Handle(const RecordedRequest& request) {
  std::size_t question = request.target.find('?');
  std::string path = request.target.substr(0, question);
  std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  HttpResponse response = Answer(request, path, query);
  Record(request, response);
  return response;
}

HttpResponse Simulator::Impl::Answer(const RecordedRequest& request, const std::string& path,
                                     const std::string& query) {
  // Only these exact paths can carry faults or answer cookies; "/login" and "/s/..." never do.
  static const std::map<std::string, SimCall> kCalls = {
      {"/disk/home", SimCall::Home},       {"/api/list", SimCall::List},
      {"/api/quota", SimCall::Quota},      {"/share/set", SimCall::Share},
      {"/api/dirsize", SimCall::DirSize},  {"/api/taskquery", SimCall::TaskQuery},
      {"/share/record", SimCall::Records}, {"/share/cancel", SimCall::Cancel}};
  auto call = kCalls.find(path);
  SimFault fault = call == kCalls.end() ? SimFault{} : TakeFault(call->second, request, query);
  // The home page is not an API call, so it never gets the security-check errno.
  const bool apiCall = call != kCalls.end() && call->second != SimCall::Home;
  // The service's own answer: a security check it wants comes before anything the call does.
  auto serve = [&] {
    return apiCall && SecurityCheckWanted(request) ? Json(Errno(132)) : Route(request, path, query);
  };

  HttpResponse response;
  bool serviceAnswer = true;  // written by the service itself, not by a broken proxy
  // Fault modes other than CloseMidBody and None answer without calling Route, so no session,
  // token or form checks run.
  switch (fault.mode) {
    case SimFault::Mode::Html502:
      response = Html(kBadGatewayPage, 502);
      // The proxy-style modes are not service answers, so they get no answer cookie below.
      serviceAnswer = false;
      break;
    case SimFault::Mode::Empty200:
      response = Json("");
      serviceAnswer = false;
      break;
    case SimFault::Mode::Drop:
      response.drop = true;
      serviceAnswer = false;
      break;
    case SimFault::Mode::Errno:
      response = Json("{\"errno\":" + std::to_string(fault.errnoValue) +
                      ",\"request_id\":" + std::to_string(RequestId()) + "}");
      break;
    case SimFault::Mode::Redirect302:
      response = Html("", 302);
      response.headers.emplace_back("Location", fault.location);
      break;
    case SimFault::Mode::Answer200: response = Json(fault.body); break;
    case SimFault::Mode::CloseMidBody:
      // The full service answer is built; HttpServer then sends its head and half its body.
      response = serve();
      response.closeMidBody = true;
      break;
    case SimFault::Mode::None: response = serve(); break;
  }
  // A delay applies to any mode, including a fault that only delays.
  response.delayMs = fault.delayMs;
  if (serviceAnswer && call != kCalls.end()) {
    std::lock_guard<std::mutex> lock(mutex);
    auto cookie = answerCookies.find(call->second);
    if (cookie != answerCookies.end()) {
      // A fresh 32-hex value each time. With name "X" and attributes "; Path=/", the header is
      // "X=<32 hex>; Path=/".
      response.headers.emplace_back(
          "Set-Cookie", cookie->second.name + "=" + RandomHex(16) + cookie->second.attributes);
    }
  }
  return response;
}

// Every path and method gets the same page, and the request is recorded.
HttpResponse Simulator::Impl::HandleSecond(const RecordedRequest& request) {
  HttpResponse response = Html(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>second server</title></head>"
      "<body><p>second server</p></body></html>");
  Record(request, response);
  return response;
}

HttpResponse Simulator::Impl::Route(const RecordedRequest& request, const std::string& path,
                                    const std::string& query) {
  const std::string& method = request.method;
  if (path == "/" && method == "GET") {
    HttpResponse response = Html("");
    response.status = 302;
    response.headers.emplace_back("Location", "/disk/home");
    return response;
  }
  if (path == "/disk/home" && method == "GET") return Home(request);
  if (path == "/login") return method == "POST" ? Login(request) : SignInPage("");
  if (path == "/api/list" && method == "GET") return List(request, query);
  if (path == "/api/quota" && method == "GET") return Quota(request, query);
  if (path == "/share/set") return Share(request, query);
  if (path == "/api/dirsize") return DirSize(request);
  if (path == "/api/taskquery" && method == "GET") return TaskQuery(request, query);
  if (path == "/share/record") return Records(request, query);
  if (path == "/share/cancel") return Cancel(request, query);
  // The rest of the path after "/s/" is the link code.
  if (path.rfind("/s/", 0) == 0 && method == "GET") return SharedPage(path.substr(3));
  return Html("<html><body><h1>404 Not Found</h1></body></html>", 404);
}

// A request without a session gets the sign-in page, unless autoLogin is set. Then a new session
// is made and its cookies ride on this same page. The account name is escaped three ways for its
// three places: HTML text, a JSON string in a script, and a single-quoted script string.
HttpResponse Simulator::Impl::Home(const RecordedRequest& request) {
  HttpResponse response;
  if (!SignedIn(request)) {
    if (!options.autoLogin) return SignInPage("");
    SetSessionCookies(response, NewSession());
  }
  const std::string& name = account->name;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>网盘 - 全部文件</title>\n</head>\n<body>\n"
      "<div id=\"layoutHeader\"><span class=\"user-name\">" +
      HtmlEscaped(name) +
      "</span></div>\n<div id=\"layoutMain\"><h1>全部文件</h1><p>已登录。</p></div>\n"
      "<script type=\"text/javascript\">\nvar locals = {\"loginstate\":1,\"bdstoken\":\"" +
      bdstoken + "\",\"is_vip\":0,\"is_svip\":0,\"username\":\"" + JsonEscaped(name) +
      "\",\"photo\":\"\",\"flag\":1};\n</script>\n<script type=\"text/javascript\">\n"
      "typeof initPrefetch === 'function' && initPrefetch('" +
      prefetchId + "', '" + ScriptQuoted(name) + "');\n</script>\n</body>\n</html>\n";
  response.contentType = "text/html; charset=utf-8";
  response.body = std::move(page);
  return response;
}

HttpResponse Simulator::Impl::SignInPage(const std::string& message) {
  std::string hint;
  // The demo hint with user name and password appears only when the account sets showHint.
  if (account->showHint) {
    hint = "<p class=\"hint\">演示账号：用户名 <b>" + HtmlEscaped(account->user) +
           "</b>，密码 <b>" + HtmlEscaped(account->password) + "</b></p>\n";
  }
  std::string error;
  if (!message.empty()) error = "<p class=\"error\">" + HtmlEscaped(message) + "</p>\n";
  return Html(
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>登录网盘</title>\n<style>body{font-family:sans-serif;margin:40px}"
      "label{display:block;margin:8px 0}.error{color:#c00}.hint{color:#555}</style>\n"
      "</head>\n<body>\n<h1>登录网盘</h1>\n" +
      error + hint +
      "<form method=\"post\" action=\"/login\">\n"
      "<label>用户名 <input type=\"text\" name=\"username\" id=\"username\" "
      "autocomplete=\"username\"></label>\n"
      "<label>密码 <input type=\"password\" name=\"password\" id=\"password\" "
      "autocomplete=\"current-password\"></label>\n"
      "<button type=\"submit\" id=\"submit\">登录</button>\n</form>\n</body>\n</html>\n");
}

// Both form fields are form-decoded before an exact comparison. A mismatch shows the form again
// with status 200 and an error line. A match redirects to the home page with a new session's
// cookies.
HttpResponse Simulator::Impl::Login(const RecordedRequest& request) {
  std::string user = FormDecode(PairValue(request.body, "username"));
  std::string password = FormDecode(PairValue(request.body, "password"));
  if (user != account->user || password != account->password) {
    return SignInPage("用户名或密码错误");
  }
  HttpResponse response = Html("");
  response.status = 302;
  response.headers.emplace_back("Location", "/disk/home");
  SetSessionCookies(response, NewSession());
  return response;
}

// A missing session gives -6, a malformed query errno 2, and a missing path or a file errno -9,
// each with an empty list.
HttpResponse Simulator::Impl::List(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request)) return Json(NotSignedIn());
  std::string requestId = std::to_string(RequestId());
  auto emptyList = [&requestId](int code) {
    return Json("{\"errno\":" + std::to_string(code) +
                ",\"guid_info\":\"\",\"list\":[],\"request_id\":" + requestId + ",\"guid\":0}");
  };
  ListQuery list;
  if (!ReadListQuery(query, &list)) return emptyList(2);
  const Node* folder = account->FindPath(list.dir);
  if (!folder || !folder->isDir) return emptyList(-9);

  auto entries = account->ListingArray(folder);
  const std::size_t count = entries->starts.size();
  std::string pageText;
  const std::string* array = &entries->text;
  if (list.paged) {
    // Example with 2500 entries and num 1000: page 3 gives skipped 2, which is not above 2500/1000
    // = 2, so the slice starts at 2000 and is cut at the end to 500 entries. Page 4 gives skipped
    // 3, above 2, so the list is [].
    std::uint64_t num = std::min<std::uint64_t>(list.num, kMaxListPage);
    std::uint64_t skipped = list.page - 1;
    // A page past the end is empty; the test keeps (page - 1) * num from overflowing.
    if (skipped > count / num) {
      pageText = "[]";
    } else {
      pageText =
          entries->Slice(static_cast<std::size_t>(skipped * num), static_cast<std::size_t>(num));
    }
    array = &pageText;
  } else {
    // An unpaged listing copies text only when the folder is larger than a nonzero page size;
    // otherwise the cached array is used as is.
    int pageSize = ListPageSize(folder);
    if (pageSize > 0 && count > static_cast<std::size_t>(pageSize)) {
      pageText = entries->Slice(0, static_cast<std::size_t>(pageSize));
      array = &pageText;
    }
  }
  std::string body;
  body.reserve(array->size() + 96);
  body += "{\"errno\":0,\"guid_info\":\"\",\"list\":";
  body += *array;
  body += ",\"request_id\":" + requestId + ",\"guid\":0}";
  return Json(std::move(body));
}

HttpResponse Simulator::Impl::Quota(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request) || PairValue(query, "bdstoken") != bdstoken) {
    return Json(NotSignedIn());
  }
  std::uint64_t total = account->quotaTotal, used = account->quotaUsed;
  // free is clamped at 0. With total 100 and used 120, free is 0.
  std::uint64_t free = used < total ? total - used : 0;
  return Json("{\"errno\":0,\"total\":" + std::to_string(total) + ",\"free\":" +
              std::to_string(free) + ",\"request_id\":" + std::to_string(RequestId()) +
              ",\"expire\":false,\"used\":" + std::to_string(used) + "}");
}

HttpResponse Simulator::Impl::Share(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request) || PairValue(query, "bdstoken") != bdstoken) {
    return Json(NotSignedIn());
  }
  std::string host = request.Header("Host");
  if (request.method != "POST" || request.Header("Referer") != "https://" + host + "/disk/home?") {
    return Json(Errno(2));
  }
  SimShare share;
  if (!ReadShareForm(request.body, &share)) return Json(Errno(2));
  std::uint64_t fsId = share.fsId;
  const Node* node = account->FindId(fsId);
  if (!node) return Json(Errno(2));
  if (!node->shareable) return Json(Errno(115));

  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  share.path = node->path;
  share.ctime = now;
  // Period in days: 7 at now gives now + 604800. Period 0 means no expiry.
  share.expiresAt = share.period == 0 ? 0 : now + share.period * 86400LL;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The limit counts every share ever made, cancelled and seeded ones included. Share ids are
    // never 0, so 0 marks a refusal.
    if (shareLimit >= 0 && static_cast<int>(shares.size()) >= shareLimit) {
      share.shareId = 0;  // answered outside the lock below
    } else {
      const std::string code = NewLinkCode();
      // The link is built from the request's Host header.
      share.link = "https://" + host + "/s/" + code;
      AddShare(share, code);
      share.shareId = shares.back().shareId;
    }
  }
  if (share.shareId == 0) return Json(Errno(110));

  std::string link = JsonEscaped(share.link);
  return Json("{\"errno\":0,\"request_id\":" + std::to_string(RequestId()) +
              ",\"shareid\":" + std::to_string(share.shareId) + ",\"link\":\"" + link +
              "\",\"shorturl\":\"" + link + "\",\"ctime\":" + std::to_string(now) +
              ",\"expiredType\":" + std::to_string(share.period) + ",\"expiretime\":" +
              std::to_string(share.period == 0 ? 0 : now + share.period * 86400LL) +
              ",\"createsharetips_ldlj\":\"\",\"premis\":false,\"imagetype\":0,\"prompt\":0,"
              "\"show_msg\":\"\"}");
}

// Any existing item, folder or file, gets a task. The answer carries only the task id, and the
// size comes later from TaskQuery.
HttpResponse Simulator::Impl::DirSize(const RecordedRequest& request) {
  if (!ApiSignedIn(request)) return Json(NotSignedIn());
  std::string path;
  if (request.method != "POST" || !ReadSizePath(request.body, &path)) return Json(Errno(2));
  const Node* node = account->FindPath(path);
  if (!node) return Json(Errno(-9));
  std::uint64_t taskId;
  {
    std::lock_guard<std::mutex> lock(mutex);
    taskId = nextTaskId++;
    tasks[taskId] = Task{node, 0};
  }
  return Json("{\"errno\":0,\"taskid\":" + std::to_string(taskId) +
              ",\"request_id\":" + std::to_string(RequestId()) + "}");
}

HttpResponse Simulator::Impl::TaskQuery(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request)) return Json(NotSignedIn());
  std::uint64_t taskId = 0;
  const Node* node = nullptr;
  bool finished = false;
  if (ParseUint64(PairValue(query, "taskid"), &taskId)) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tasks.find(taskId);
    if (it != tasks.end()) {
      node = it->second.node;
      int polls = ++it->second.polls;
      // Each query counts. With sizePolls 2, queries 1 and 2 answer "running" and query 3 gives
      // the size. A sizeNever folder stays running. A finished task keeps answering success.
      finished = !node->sizeNever && polls > node->sizePolls;
    }
  }
  std::string requestId = std::to_string(RequestId());
  if (!node) return Json("{\"errno\":2,\"request_id\":" + requestId + "}");
  if (!finished) {
    return Json("{\"errno\":0,\"list\":[],\"status\":\"running\",\"request_id\":" + requestId +
                "}");
  }
  return Json("{\"errno\":0,\"list\":[{\"path\":\"" + JsonEscaped(node->path) +
              "\",\"size\":" + std::to_string(node->size) +
              "}],\"status\":\"success\",\"request_id\":" + requestId + "}");
}

HttpResponse Simulator::Impl::Records(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request) || PairValue(query, "bdstoken") != bdstoken) {
    return Json(NotSignedIn());
  }
  RecordQuery page;
  // Needs GET and the exact query text.
  if (request.method != "GET" || !ReadRecordQuery(query, bdstoken, &page)) return Json(Errno(2));
  const std::uint64_t num = std::min<std::uint64_t>(page.num, kMaxRecordPage);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::string body = "{\"errno\":0,\"request_id\":" + std::to_string(RequestId()) + ",\"list\":[";
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::vector<std::size_t>& order = RecordOrder();
    // A page past the end is empty; the test keeps (page - 1) * num from overflowing.
    const std::uint64_t skipped = page.page - 1;
    // Example with 25 shares and num 10: page 3 gives skipped 2, not above 25/10 = 2, so the page
    // holds records 20 to 24 and nextpage is 0.
    std::size_t first = skipped > order.size() / num ? order.size() : skipped * num;
    std::size_t end = std::min<std::size_t>(order.size(), first + num);
    more = end < order.size();
    body.reserve(body.size() + (end - first) * 320 + 64);
    for (std::size_t k = first; k < end; ++k) {
      const SimShare& share = shares[order[k]];
      const bool expired = share.expiresAt != 0 && share.expiresAt <= now;
      // Cancelled wins over expired. expiredTime 0 means no expiry.
      const int status = share.cancelled ? kShareStatusCancelled
                         : expired       ? kShareStatusExpired
                                         : kShareStatusValid;
      if (k != first) body += ',';
      body += "{\"shareId\":" + std::to_string(share.shareId) + ",\"fsIds\":[" +
              std::to_string(share.fsId) + "],\"shortlink\":\"";
      AppendJsonEscaped(body, share.link);
      body += "\",\"typicalPath\":\"";
      AppendJsonEscaped(body, share.path);
      body += "\",\"passwd\":\"" + share.pwd + "\",\"ctime\":" + std::to_string(share.ctime) +
              ",\"expiredType\":" + std::to_string(share.period) +
              ",\"expiredTime\":" + std::to_string(share.expiresAt) +
              ",\"status\":" + std::to_string(status) + ",\"viewCount\":0}";
    }
  }
  body += "],\"nextpage\":";
  body += more ? '1' : '0';
  body += '}';
  return Json(std::move(body));
}

HttpResponse Simulator::Impl::Cancel(const RecordedRequest& request, const std::string& query) {
  if (!ApiSignedIn(request) || PairValue(query, "bdstoken") != bdstoken) {
    return Json(NotSignedIn());
  }
  const std::string host = request.Header("Host");
  std::vector<std::uint64_t> ids;
  // The query must be exactly this text with the current token, which is stricter than the other
  // calls' token check.
  if (request.method != "POST" || request.Header("Referer") != "https://" + host + "/disk/home?" ||
      query != "channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=" + bdstoken ||
      !ReadCancelForm(request.body, &ids)) {
    return Json(Errno(2));
  }
  bool known = true;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // All or nothing: an id the account never had refuses the whole call.
    for (std::uint64_t id : ids) known = known && shareIndex.count(id) > 0;
    if (known) {
      for (std::uint64_t id : ids) shares[shareIndex[id]].cancelled = true;
    }
  }
  if (!known) return Json(Errno(2));
  return Json("{\"errno\":0,\"request_id\":" + std::to_string(RequestId()) + "}");
}

// Unknown, cancelled and expired codes each get their own message with status 404. A live share
// shows the item's name with status 200.
HttpResponse Simulator::Impl::SharedPage(const std::string& code) {
  const Node* node = nullptr;
  const char* gone = "你所访问的页面不存在了。";
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = shareCodes.find(code);
    if (it != shareCodes.end()) {
      const SimShare& share = shares[it->second];
      const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
      if (share.cancelled) {
        gone = "此链接分享内容已被取消。";
      } else if (share.expiresAt != 0 && share.expiresAt <= now) {
        gone = "此链接分享内容已过期。";
      } else {
        node = account->FindId(share.fsId);
      }
    }
  }
  if (!node) {
    return Html(std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>分享</title>"
                            "</head><body><p>啊哦，") +
                    gone + "</p></body></html>",
                404);
  }
  return Html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
              HtmlEscaped(node->name) + " - 分享</title></head><body><h1>" +
              HtmlEscaped(node->name) + "</h1><p>请输入提取码</p></body></html>");
}

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

Simulator::~Simulator() { Stop(); }

// A second Start while running does nothing. The account description defaults to the demo account.
// Shares, sessions and the recording are left as they were across a restart.
bool Simulator::Start() {
  Impl& d = *impl_;
  if (d.running) return true;
  std::string error;
  const std::string& json =
      d.options.accountJson.empty() ? DemoAccountJson() : d.options.accountJson;
  d.account = Account::Parse(json, &error);
  if (!d.account) {
    d.lastError = error;
    return false;
  }
  d.identity = std::make_unique<ServerIdentity>();
  if (!d.identity->Create(&error)) {
    d.lastError = error;
    d.identity.reset();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.tasks.clear();  // they point into the account of an earlier start
    d.shareLimit = d.account->shareLimit;
    // Account faults replace the active ones only for the calls the account names. Faults set on
    // other calls stay. Rules with times 0 are dropped.
    for (auto& [call, rules] : d.account->faults) {
      auto& active = d.faults[call];
      active.clear();  // a restart starts the account's faults afresh
      for (auto& fault : rules) {
        if (fault.times != 0) active.push_back(fault);
      }
      if (active.empty()) d.faults.erase(call);
    }
    // Task ids start at a random 13-digit number on each start.
    d.nextTaskId = 1000000000000ULL + d.rng() % 8000000000000ULL;
  }
  d.bdstoken = RandomHex(16);
  d.prefetchId = RandomHex(16);
  // The server starts last, after all state the handler reads is set. The lambda holds d by
  // reference, and Stop in the destructor ends the server first.
  if (!d.server.Start(
          d.options.port, d.identity->context(),
          [&d](const RecordedRequest& request) { return d.Handle(request); }, &error)) {
    d.lastError = error;
    d.identity.reset();
    return false;
  }
  d.running = true;
  return true;
}

// Server stop joins every connection thread, so no handler runs after it. Resetting the identity
// deletes the CA folder. The account stays, so the name accessors still answer.
void Simulator::Stop() {
  if (!impl_->running) return;
  impl_->server.Stop();
  if (impl_->secondRunning) {
    impl_->second.Stop();
    impl_->secondRunning = false;
  }
  impl_->identity.reset();
  impl_->running = false;
}

int Simulator::port() const { return impl_->server.port(); }
std::string Simulator::host() const { return "127.0.0.1:" + std::to_string(port()); }
std::string Simulator::caFile() const {
  return impl_->identity ? impl_->identity->certificateFile() : std::string();
}
std::string Simulator::bdstoken() const { return impl_->bdstoken; }
std::string Simulator::accountName() const {
  return impl_->account ? impl_->account->name : std::string();
}
std::string Simulator::userName() const {
  return impl_->account ? impl_->account->user : std::string();
}
std::string Simulator::password() const {
  return impl_->account ? impl_->account->password : std::string();
}
std::string Simulator::lastError() const { return impl_->lastError; }

// The same session a sign-in form would make, returned as cookies for a client to take over
// directly.
std::vector<SimCookie> Simulator::SignIn() {
  Impl::Session session = impl_->NewSession();
  return {
      SimCookie{"BDUSS", session.bduss, "127.0.0.1", "/", false, true},
      SimCookie{"BAIDUID", session.baiduid, "127.0.0.1", "/", false, false},
      SimCookie{"STOKEN", session.stoken, "127.0.0.1", "/", true, true},
  };
}

// Every existing BDUSS stops working, including those from SignIn. SetSignedOut is only a switch
// over API calls.
void Simulator::SignOutAll() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->sessions.clear();
}

std::vector<RecordedRequest> Simulator::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return {impl_->requests.begin(), impl_->requests.end()};
}

void Simulator::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

int Simulator::SharesMade() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(impl_->shares.size());
}

std::vector<SimShare> Simulator::Shares() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->shares;
}

// Compared with all shares made so far; a negative value removes the limit.
void Simulator::SetShareLimit(int n) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->shareLimit = n;
}

void Simulator::SeedShares(int count, int period) {
  Impl& d = *impl_;
  if (!d.account || count <= 0) return;
  std::vector<const Node*> items;
  // Items are visited depth-first in listing order: children are pushed in reverse so the first
  // child comes out first. The root and unshareable items are left out, and shares go round-robin
  // over the rest.
  std::vector<const Node*> stack{d.account->root()};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node != d.account->root() && node->shareable) items.push_back(node);
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      stack.push_back(child->get());
    }
  }
  if (items.empty()) return;
  const std::string base = "https://" + host() + "/s/";
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::lock_guard<std::mutex> lock(d.mutex);
  d.shares.reserve(d.shares.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Node* node = items[static_cast<std::size_t>(i) % items.size()];
    SimShare share;
    share.fsId = node->fsId;
    share.path = node->path;
    share.period = period;
    // ctimes ascend and stay before now, so with count 3 they are now-3, now-2 and now-1, and the
    // last seeded share is the newest.
    share.ctime = now - count + i;
    share.expiresAt = period == 0 ? 0 : share.ctime + period * 86400LL;
    for (int k = 0; k < 4; ++k) share.pwd += "abcdefghijklmnopqrstuvwxyz0123456789"[d.rng() % 36];
    const std::string code = d.NewLinkCode();
    share.link = base + code;
    d.AddShare(std::move(share), code);
  }
}

bool Simulator::MarkShareCancelled(std::uint64_t shareId) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->shareIndex.find(shareId);
  if (it == impl_->shareIndex.end()) return false;
  impl_->shares[it->second].cancelled = true;
  return true;
}

bool Simulator::MarkShareExpired(std::uint64_t shareId) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->shareIndex.find(shareId);
  if (it == impl_->shareIndex.end()) return false;
  SimShare& share = impl_->shares[it->second];
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // A share already past its expiry keeps its time. expiresAt equal to now already counts as
  // expired.
  if (share.expiresAt == 0 || share.expiresAt > now) share.expiresAt = now;
  return true;
}

void Simulator::SetSecurityCheck(bool wanted) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->securityCheck = wanted;
}

namespace {

// A rule that neither changes the answer nor delays it, or has no uses left, is never stored.
bool SpoilsNothing(const SimFault& fault) {
  return (fault.mode == SimFault::Mode::None && fault.delayMs == 0) || fault.times == 0;
}

}  // namespace

// Replaces every rule of the call; a fault that spoils nothing just clears them.
void Simulator::SetFault(SimCall call, SimFault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.erase(call);
  if (!SpoilsNothing(fault)) impl_->faults[call].push_back(std::move(fault));
}

// Appends the rule; earlier rules are tried first.
void Simulator::AddFault(SimCall call, SimFault fault) {
  if (SpoilsNothing(fault)) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[call].push_back(std::move(fault));
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

void Simulator::SetErrnoFault(SimCall call, int errnoValue, int times, std::uint64_t fsId) {
  SimFault fault;
  fault.mode = SimFault::Mode::Errno;
  fault.errnoValue = errnoValue;
  fault.times = times;
  // fsId 0 leaves the rule un-narrowed, so it applies to any item.
  fault.fsId = fsId;
  AddFault(call, std::move(fault));
}

void Simulator::SetListPageFault(const std::string& dir, int page, SimFault::Mode mode, int times) {
  SimFault fault;
  fault.mode = mode;
  fault.times = times;
  fault.path = NormalizePath(dir);
  fault.page = page;
  AddFault(SimCall::List, std::move(fault));
}

void Simulator::SetRedirect(SimCall call, const std::string& location, int times) {
  SimFault fault;
  fault.mode = SimFault::Mode::Redirect302;
  fault.location = location;
  fault.times = times;
  AddFault(call, std::move(fault));
}

void Simulator::SetAnswer(SimCall call, const std::string& body, int times) {
  SimFault fault;
  fault.mode = SimFault::Mode::Answer200;
  fault.body = body;
  fault.times = times;
  AddFault(call, std::move(fault));
}

void Simulator::SetSignedOut(bool signedOut) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signedOut = signedOut;
}

// A negative n restores the account's rule.
void Simulator::SetListPageSize(int n) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->listPageOverride = n;
}

// An unknown path or a file gives 0, the same value that means the whole folder.
int Simulator::ListPageSize(const std::string& dir) const {
  if (!impl_->account) return 0;
  const Node* folder = impl_->account->FindPath(NormalizePath(dir));
  if (!folder || !folder->isDir) return 0;
  return impl_->ListPageSize(folder);
}

void Simulator::SetAnswerCookie(SimCall call, const std::string& name,
                                const std::string& attributes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // An empty name removes the call's answer cookie.
  if (name.empty()) {
    impl_->answerCookies.erase(call);
  } else {
    impl_->answerCookies[call] = Impl::AnswerCookie{name, attributes};
  }
}

// Works only while running, because it reuses the same TLS identity, so clients that trust the CA
// file accept it. Port 0 takes a free port.
int Simulator::StartSecondServer() {
  Impl& d = *impl_;
  if (!d.running) return 0;
  if (d.secondRunning) return d.second.port();
  std::string error;
  if (!d.second.Start(
          0, d.identity->context(),
          [&d](const RecordedRequest& request) { return d.HandleSecond(request); }, &error)) {
    d.lastError = error;
    return 0;
  }
  d.secondRunning = true;
  return d.second.port();
}

int Simulator::secondPort() const { return impl_->secondRunning ? impl_->second.port() : 0; }

std::string Simulator::SecondServerUrl(const std::string& pathAndQuery) const {
  // localhost is in the certificate's subject names, so this URL verifies against the CA file.
  return "https://localhost:" + std::to_string(secondPort()) + pathAndQuery;
}

std::uint64_t Simulator::FsIdOf(const std::string& path) const {
  if (!impl_->account) return 0;
  const Node* node = impl_->account->FindPath(NormalizePath(path));
  // 0 for a path the account does not have.
  return node ? node->fsId : 0;
}

bool LoadAccountFile(const std::string& path, std::string* json) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  // A read error fails; stopping at end of file is success.
  if (!file.good() && !file.eof()) return false;
  *json = text.str();
  return true;
}

}  // namespace corvina::sim
