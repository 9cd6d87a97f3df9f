// One complete HTTP or HTTPS exchange per call, with handles of its own: nothing survives
// from one call to the next but the caller's cookie text, unless the call passes a
// connection pool (connection_pool.h), which keeps connections and TLS sessions to one
// origin for the calls that pass it.
//
// Transport failures never throw. They are reported by their kind (`error`) and the engine's
// number of the step that failed (`failedStep`), and the returned body is then empty.
// TLS is 1.2 at least, whatever the environment's OpenSSL configuration says, and
// certificates are always verified against the system's roots. `trustedCaFile` adds one
// PEM certificate (a test host or the simulated netdisk) for the one host and port named by
// `trustedCaHost` only: each hop to another host or port, a redirect target included, is
// verified against the system's roots alone.
//
// Every request speaks HTTP/1.1. Its header block is the caller's lines followed by the
// default lines, the Cookie line last (libcurl puts Host first and Content-Length after).
//
// Redirects (up to 10) are followed on the same handle, as `redirects` allows. The caller's
// Cookie line and credentials go only to the scheme, host and port the caller named; an
// https URL is never followed to plain http (that 3xx answer is returned as it is). A
// redirect the policy refuses ends the call as OffOrigin: `status` and `statusCode` are the
// redirect answer's, the caller's cookie text is left as it was, the body is empty. A cookie
// text passed (even an empty one) lets cookies set by a redirect answer travel with the
// redirected request, by the domain, path and Secure rules a browser applies; they lead the
// caller's pairs in the one Cookie line, and replace the caller's pairs of the same names.
// A request other than GET, HEAD, OPTIONS or TRACE goes out once. When the connection it
// went out on was an open one taken again (a pool's, or an earlier hop's) and closed
// without a byte of answer, libcurl would send it again on a new connection; the call
// fails instead as BrokenOff (FailedStep::NoResponse) with `requestSent` set, since the
// server may have acted on it.
// After FailedStep::ReadFailed the headers, cookies and location are reported, and both
// `responseBytes` and the returned body hold the part of the body that arrived. A call
// given up through `cancel` returns an empty body.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvina {

class ConnectionPool;

enum class HttpMethod : int { Get, Post, Head, Put, Options, Delete, Trace, Connect };

// Why an exchange gave no complete answer. `requestSent` in the response tells whether the
// request had gone out whole before it failed: then the server may have acted on it.
enum class TransportError {
  None,
  BadUrl,       // not an http(s) URL
  Setup,        // the request could not be built (headers, options, memory)
  Connect,      // no connection: name, refusal, TLS handshake other than the certificate
  Certificate,  // the server's certificate was not trusted
  NotSent,      // the connection failed while the request was being sent
  Timeout,      // nothing moved for the stall limit, or the whole call ran past its deadline
  BrokenOff,    // the connection closed before the answer was complete
  TooLarge,     // the answer was longer than the call allows
  Cancelled,    // the caller gave the call up
  OffOrigin,    // a redirect led away from the URL's origin; `redirectHost` names where
};
// The step an exchange failed at, numbered as the engine has always numbered them.
enum class FailedStep : int {
  None = 0,
  NoClient = 700,             // the HTTP client cannot speak http and https
  BadUrl = 701,               // not an http(s) URL
  NoSession = 702,            // no transfer handle, or the proxy setting was refused
  NoConnection = 703,         // no connection (name, refusal, TLS, certificate)
  NoRequest = 704,            // the request could not be set up
  TimeoutRejected = 705,      // the timeouts were refused
  CredentialsRejected = 707,  // the server or proxy credentials were refused
  HeadersRejected = 710,      // the header lines were refused (malformed, CR or LF inside)
  NotSent = 711,              // the connection failed while the request was being sent
  NoResponse = 712,           // no answer came (or too many redirects)
  ReadFailed = 713,           // an answer came, but its body did not arrive whole
};

// Which redirects a call follows.
enum class RedirectPolicy {
  // Any http(s) target, except from https down to plain http (that 3xx answer is the result).
  Follow,
  // Only targets of the same scheme, host and port as `url`. A redirect anywhere else is
  // not followed and nothing is sent there: the call fails as OffOrigin, whatever the
  // target's scheme.
  SameOrigin,
};

struct HttpRequestParams {
  std::string url;                      // "http://" or "https://"
  HttpMethod method = HttpMethod::Get;  // a value outside the list is sent as GET
  std::string postData;                 // program text, sent as its GBK bytes
  // The caller's cookie text, in and out; nullptr means "not passed", which also turns the
  // transport's own cookie engine off for the call.
  std::string* cookies = nullptr;
  std::string extraHeaders;  // "Name: value" lines separated by CR LF
  bool noRedirect = false;   // no redirect is followed: a 3xx answer is the result
  RedirectPolicy redirects = RedirectPolicy::Follow;
  std::string user, password;            // server basic auth, used when both are non-empty
  std::string proxy;                     // "host:port"; empty: direct, never the system proxy
  std::string proxyUser, proxyPassword;  // proxy basic auth, used when both are non-empty
  int timeoutSeconds = 0;                // each phase; 0 or less means 30
  // The whole call, redirects included; 0 or less means none beyond the stall limit.
  int deadlineSeconds = 0;
  // The longest answer body taken; a longer one ends the call as TooLarge, and nothing of
  // its body is returned. 0: 256 MiB.
  std::size_t maxBodyBytes = 0;
  // A bare read as a browser makes it: only Host and the Cookie line go out, none of the
  // engine's default lines, and the body comes back as its raw bytes, not decoded.
  bool bare = false;
  bool mergeCookies = true;
  // Set from any thread to abort the call; it returns within 100 ms with an empty body.
  const std::atomic<bool>* cancel = nullptr;
  std::string trustedCaFile;  // extra PEM certificate; empty: none
  // Where `trustedCaFile` is trusted: "host" (port 443) or "host:port", compared without
  // regard to letter case. Empty: the host and port of `url`.
  std::string trustedCaHost;
  // Connections kept for `url`'s origin, shared with other calls (connection_pool.h). A
  // call the pool does not serve (another origin, another trust, a proxy) is refused as
  // Setup, "704 创建WinHttp请求失败!", before anything is sent. Empty: a connection of the
  // call's own.
  std::shared_ptr<ConnectionPool> pool;
};

// One Set-Cookie header as an answer of the call carried it, attributes included, with the
// URL that answer came from (for domain and path defaults).
struct SetCookieLine {
  std::string url;
  std::string value;
};

struct HttpResponse {
  std::string newCookies;       // cookies the response set (merged with `cookies` when merging)
  std::string responseHeaders;  // raw, CR LF separated
  std::string location;         // the last Location header
  std::string status;           // the answer's status line after the version: "200 OK"
  FailedStep failedStep = FailedStep::None;
  std::string responseBytes;  // the body exactly as received
  // Every Set-Cookie of every answer of the call, redirects included, in the order received.
  std::vector<SetCookieLine> setCookies;
  long statusCode = 0;  // the final answer's HTTP status; 0 when none came
  TransportError error = TransportError::None;
  bool requestSent = false;  // with an error: the request had gone out whole
  // With OffOrigin: the redirect target's host, lower case, with ":port" when the target
  // names a port other than its scheme's default; "" when the target names no host.
  std::string redirectHost;
};

// Returns the decoded body (program text), or "" when the exchange failed. `response` may
// be null when the caller wants the body only.
std::string HttpRequest(const HttpRequestParams& params, HttpResponse* response = nullptr);

}  // namespace corvina
