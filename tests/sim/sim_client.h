// A tiny libcurl client for driving the simulated netdisk in tests: certificate verification
// stays on and the simulator's certificate is trusted through CURLOPT_CAINFO.
#pragma once

#include <curl/curl.h>
#include <strings.h>

#include <string>
#include <vector>

namespace corvina::sim::testing {

// One transfer's outcome: libcurl's result code, the HTTP status, the body, and the head lines of
// the last response received.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> headerLines;  // response head lines, without CR LF
  // CURLINFO_NUM_CONNECTS for this transfer. 0 means the transfer reused a connection the handle
  // had kept open.
  long newConnections = 0;

  // Matches "Set-Cookie:" in any case and cuts 12 characters, so it assumes one blank after the
  // colon. A line of exactly 11 characters is passed over.
  std::vector<std::string> SetCookies() const {
    std::vector<std::string> out;
    for (auto& line : headerLines) {
      if (line.size() > 11 && strncasecmp(line.c_str(), "Set-Cookie:", 11) == 0) {
        out.push_back(line.substr(12));
      }
    }
    return out;
  }
  // The name must be followed directly by ':', so "Connection" does not match a longer name that
  // begins with it. The value starts two characters later, past ": ". No match returns an empty
  // string, which looks the same as an empty value.
  std::string HeaderValue(const std::string& name) const {
    for (auto& line : headerLines) {
      if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
          line[name.size()] == ':') {
        return line.substr(name.size() + 2);
      }
    }
    return {};
  }
};

struct Request {
  std::string url;
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::string cookies;               // "a=1; b=2"
  bool cookieEngine = false;         // keep received cookies on this client, follow redirects
};

// Owns one easy handle for its whole life, so successive Sends can reuse its connections and, with
// the cookie engine on, its cookies. Copying is deleted because two copies would clean up the same
// handle.
class Client {
 public:
  explicit Client(std::string caFile) : caFile_(std::move(caFile)), handle_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(handle_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Every option that can differ between requests is set on each call, because the handle keeps
  // options from its previous transfer. Without that, a POST body or a cookie string from an
  // earlier request would leak into this one.
  Reply Send(const Request& request) {
    Reply reply;
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // An empty CA file passes null, which leaves libcurl's default trust store.
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.empty() ? nullptr : caFile_.c_str());
    // "*" exempts every host from any proxy set in the environment, so requests go straight to the
    // simulator.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Client::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Client::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.headerLines);
    if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (request.cookieEngine) {
      // An empty file name turns the cookie engine on without reading cookies from any file.
      curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    // Passing null clears a cookie string left on the handle by an earlier Send.
    curl_easy_setopt(h, CURLOPT_COOKIE,
                     request.cookies.empty() ? nullptr : request.cookies.c_str());
    curl_slist* headers = nullptr;
    for (auto& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    reply.code = curl_easy_perform(h);
    // The status stays 0 when no response arrived, for example when the connection failed.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &reply.newConnections);
    // The list is detached from the handle before it is freed, so the handle never points at freed
    // memory.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return reply;
  }

  Reply Get(const std::string& url, const std::string& cookies = {},
            std::vector<std::string> headers = {}) {
    Request request;
    request.url = url;
    request.cookies = cookies;
    request.headers = std::move(headers);
    return Send(request);
  }
  Reply Post(const std::string& url, const std::string& body, const std::string& cookies = {},
             std::vector<std::string> headers = {}) {
    Request request;
    request.url = url;
    request.method = "POST";
    request.body = body;
    request.cookies = cookies;
    request.headers = std::move(headers);
    return Send(request);
  }

 private:
  // Appends each chunk to the reply body. Returning the full byte count tells libcurl that the
  // whole chunk was taken.
  static size_t OnBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* out) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto* lines = static_cast<std::vector<std::string>*>(out);
    // A redirect followed by the cookie engine starts a new head; keep only the last one.
    if (line.rfind("HTTP/", 0) == 0) lines->clear();
    if (!line.empty()) lines->push_back(line);
    return size * count;
  }

  std::string caFile_;
  CURL* handle_;
};

}  // namespace corvina::sim::testing
