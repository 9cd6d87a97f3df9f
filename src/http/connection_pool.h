// Connections kept open to one origin, for request-engine calls that pass the pool
// (HttpRequestParams::pool). Without a pool every call opens its own connection and closes
// it at its end; with one, a call takes an idle connection to the origin when there is one,
// leaves it open for the next call when its answer was read whole, and a new connection
// resumes a TLS session of an earlier one instead of doing the full handshake.
//
// A pool serves one origin (scheme, host and port) under one trust setting, given when it
// is made; the engine refuses a call through it, before anything is sent, whose URL names
// another origin, whose `trustedCaFile` or `trustedCaHost` differ from the pool's, or that
// goes through a proxy. A connection verified under one trust is thus never handed to a call
// made with another, and a TLS session is only resumed where it was made. A redirect hop to
// any other origin takes a connection of its own, closed when the hop ends, and neither
// takes nor leaves a TLS session in the pool.
//
// Calls through one pool may run on several threads at once. Each call holds a connection
// slot of its own for its duration; the pool keeps at most `connections` of them, and a
// call that finds every slot taken gets a connection of its own, closed at its end. A
// connection is kept only after a call whose answer was read whole: a call that failed, was
// cancelled or stopped at the body limit closes its connection, so no later call reads the
// rest of an earlier answer. An idle connection is closed after `idle` (kept below the
// servers' own idle limits, so a connection the server is about to close is not taken), and
// one on which anything arrived while it was idle (the server's close, TLS close_notify
// included) is closed before a call could go out on it.
//
// Lifetime: the pool lives as long as its last owner; a call in flight holds a share of
// its own, so dropping every other owner during a call is safe: the call ends normally and
// the pool, with its connections, goes when the call returns. The destructor closes every
// connection and waits for the pool's idle-timer thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace corvina {

struct ConnectionPoolLimits {
  int connections = 4;                     // idle connections kept at most (1 or more)
  std::chrono::milliseconds idle{50'000};  // an idle connection is closed after this
};

class ConnectionPool {
 public:
  // `origin`: "https://host[:port]" (or http); a path after it is ignored. `trustedCaFile`
  // and `trustedCaHost` mean what they mean in HttpRequestParams and must be passed the same
  // by every call through the pool. The certificate file is read once, here.
  explicit ConnectionPool(std::string origin, std::string trustedCaFile = {},
                          std::string trustedCaHost = {}, ConnectionPoolLimits limits = {});
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  const std::string& origin() const { return origin_; }
  const std::string& trustedCaFile() const { return trustedCaFile_; }
  const std::string& trustedCaHost() const { return trustedCaHost_; }
  const ConnectionPoolLimits& limits() const { return limits_; }

  // --- for the request engine ------------------------------------------------------------
  // One call's connection slot: a libcurl multi handle (CURLM*) that holds at most one
  // idle connection to the origin. Given back when the lease ends; its connection is kept
  // only when Keep() was called, with the socket of that connection (-1: not known).
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    void* multi() const { return multi_; }  // nullptr: no handle could be made
    void Keep(int socket) {
      keep_ = true;
      socket_ = socket;
    }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, void* multi, int slot) : pool_(pool), multi_(multi), slot_(slot) {}
    ConnectionPool* pool_;
    void* multi_;
    int slot_;  // -1: a handle of this call's own, closed at its end
    bool keep_ = false;
    int socket_ = -1;
  };
  // Never waits: with every slot taken the lease is a handle of the call's own.
  Lease Acquire();
  // The libcurl share handle (CURLSH*) through which the pool's calls resume TLS sessions
  // and share name lookups; nullptr when libcurl refused to make it.
  void* share() const;
  // The text of `trustedCaFile` as read when the pool was made; "" when none or unreadable.
  const std::string& trustedPem() const { return trustedPem_; }

 private:
  struct State;
  void Release(int slot, void* multi, bool keep, int socket);

  std::string origin_;
  std::string trustedCaFile_;
  std::string trustedCaHost_;
  ConnectionPoolLimits limits_;
  std::string trustedPem_;
  std::unique_ptr<State> state_;
};

}  // namespace corvina
