// The simulated netdisk: a real HTTPS + HTTP server on 127.0.0.1 that answers the web pages
// and the five API calls the program uses, driven by an account description (see README.md in
// this folder). Tests, benchmarks and the desktop program's demo mode start it in-process;
// corvina-netdisk-sim starts it beside another process.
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
  std::string scheme;  // "https" or "http"
  std::string method;  // "GET", "POST"
  std::string target;  // path + query exactly as received
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;
  std::string Header(std::string_view name) const;  // case-insensitive, "" when absent
};

struct SimOptions {
  std::string accountJson;  // empty: the built-in demo account
  int port = 0;             // 0: pick a free one
  bool autoLogin = false;   // first visit to /disk/home signs in
  bool record = true;
};

// The calls whose answers can be spoiled on purpose.
enum class SimCall { Home, List, Quota, Share, DirSize, TaskQuery };

// How an answer is spoiled. `delayMs` waits before answering (and combines with a mode);
// `times` limits the fault to the next N answers of that call (<0: until cleared).
struct SimFault {
  enum class Mode { None, Html502, Empty200, CloseMidBody };
  Mode mode = Mode::None;
  int delayMs = 0;
  int times = -1;
};

// One share link the simulator made.
struct SimShare {
  std::uint64_t fsId = 0;
  std::string pwd;
  int period = 0;
  std::string link;
  std::uint64_t shareId = 0;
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

  int SharesMade() const;
  std::vector<SimShare> Shares() const;
  void SetShareLimit(int n);  // errno 110 after n successful shares; <0: no limit

  void SetFault(SimCall call, SimFault fault);
  void ClearFaults();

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
