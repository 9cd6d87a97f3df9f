// The netdisk web service as the program uses it: the five calls, the listing of one folder,
// folder sizes and capacity, and the call that turns one queue row into a share link.
//
// Everything here is plain C++ without windows; the share workers and the window sit above.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookies.h"

namespace corvina::netdisk {

// Where the service is. `host` is "host" or "host:port"; `caFile` names a PEM certificate
// trusted for that host in addition to the system's (certificates are always verified).
struct Settings {
  std::string host = "pan.baidu.com";
  std::string caFile;
  // CORVINA_NETDISK_HOST and CORVINA_CA_FILE, with the defaults above.
  static Settings FromEnvironment();
};

// The five calls. Each returns the response body as program text, "" on failure. The real
// implementation speaks HTTP; tests of the logic above substitute their own.
class NetdiskApi {
 public:
  virtual ~NetdiskApi() = default;
  virtual std::string ListDir(const std::string& path) = 0;
  virtual std::string Quota() = 0;
  virtual std::string ShareSet(const std::string& fid, const std::string& pwd,
                               const std::string& period, std::string& cookies,
                               const std::atomic<bool>* cancel) = 0;
  virtual std::string DirSize(const std::string& path, std::string& cookies,
                              const std::atomic<bool>* cancel) = 0;
  virtual std::string TaskQuery(const std::string& taskid, std::string& cookies,
                                const std::atomic<bool>* cancel) = 0;
  // The browser's cookie text for the service's host, read afresh (GetBrowserCookies).
  virtual std::string BrowserCookies() = 0;
};

// The real service (or the simulated one) over HTTP(S).
class HttpNetdiskApi final : public NetdiskApi {
 public:
  HttpNetdiskApi(Settings settings, const BrowserCookieStore& browserCookies,
                 std::string bdstoken);
  std::string ListDir(const std::string& path) override;
  std::string Quota() override;
  std::string ShareSet(const std::string& fid, const std::string& pwd, const std::string& period,
                       std::string& cookies, const std::atomic<bool>* cancel) override;
  std::string DirSize(const std::string& path, std::string& cookies,
                      const std::atomic<bool>* cancel) override;
  std::string TaskQuery(const std::string& taskid, std::string& cookies,
                        const std::atomic<bool>* cancel) override;
  std::string BrowserCookies() override;

  // A plain GET carrying the browser session's cookies for `url`; raw body bytes, "" on failure.
  std::string SessionGet(const std::string& url);
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  const BrowserCookieStore& browserCookies_;
  std::string bdstoken_;
};

// --- Listing --------------------------------------------------------------------------
// One row of the folder list or the file list: name, path, fs_id, size text, type.
struct ListingRow {
  std::string name;
  std::string path;
  std::string fsId;
  std::string size;  // "待获取" for folders, SizeText for files
  std::string type;  // "文件夹" or "文件"
};
struct Listing {
  std::vector<ListingRow> folders;
  std::vector<ListingRow> files;
};
// Reads a ListDir answer; every row's fs_id, size and path come from the same entry.
Listing ParseListing(std::string_view body);
Listing ListFolder(NetdiskApi& api, const std::string& path);
// Browsing paths: Home shows "/" and lists "", Up keeps the text before the last "/",
// Enter appends "/" + name.
std::string ParentPath(std::string_view current);
std::string ChildPath(std::string_view current, std::string_view name);

// --- Sizes and capacity ------------------------------------------------------------------
// "0 B", "1.5 KB", "2.79 GB": at most two decimals, units up to GB.
std::string SizeText(double bytes);

// Set by the window while a measurement polls; the measurement consumes and resets both.
struct SizeFlags {
  std::atomic<bool> skipRequest{false};
  std::atomic<bool> timedOut{false};
};
// Starts the size task of one folder and polls it: the size text, or "跳过" when skipped,
// timed out or cancelled.
std::string MeasureFolder(NetdiskApi& api, std::string& accountCookies, const std::string& path,
                          SizeFlags& flags, const std::atomic<bool>* cancel = nullptr);

struct Capacity {
  std::int64_t used = 0;
  std::int64_t total = 0;
  int percent = 0;    // used / total * 100, cut towards zero; 0 when total is 0
  std::string label;  // SizeText(used) + "/" + SizeText(total)
};
Capacity ReadCapacity(std::string_view quotaBody);

// --- Sharing ----------------------------------------------------------------------------
enum class ShareOutcome { Success, RateLimited, Failed };
// "成功", "失败110", "失败"
const char* OutcomeText(ShareOutcome outcome);
// Four characters from the code alphabet, from a generator seeded once per process.
std::string RandomCode();
// "0" -> "永久", "7" -> "7天", "1" -> "1天".
std::string PeriodDisplay(std::string_view period);
// The current local date and time to the second, in the one form every time text of the
// program uses: "2026年12月13日13时30分07秒" (no character a file name cannot hold).
std::string LocalTimeText();

// The six cells a success writes: columns 2, 3, 4, 7, 8 and 9 of the queue row.
struct ShareCells {
  std::string status;    // "成功"
  std::string link;
  std::string code;
  std::string time;      // the date-time text of the moment of success
  std::string account;
  std::string validity;  // PeriodDisplay(period)
};
struct ShareResult {
  ShareOutcome outcome = ShareOutcome::Failed;
  ShareCells cells;  // filled only on success
};
// Shares one item. A fid that is not a plain decimal number fails without a request.
ShareResult ShareOne(NetdiskApi& api, std::string& sessionCookies, const std::string& fid,
                     const std::string& code, const std::string& period,
                     const std::string& accountName, const std::function<std::string()>& nowText,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace corvina::netdisk
