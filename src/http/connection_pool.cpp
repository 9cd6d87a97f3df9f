// The pool's connections live in libcurl multi handles, one a slot, each used by one call at
// a time. They are not kept in a share handle's connection cache: libcurl does not support
// sharing connections that way between threads running at the same time. The share handle
// carries only what libcurl does support across threads, behind real locks: TLS sessions
// and name lookups.
#include "http/connection_pool.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "http/curl_setup.h"
#include "http/tls_trust.h"

namespace corvina {
namespace {

using Clock = std::chrono::steady_clock;

// One idle connection a slot: a call's hops to the origin reuse it, and a hop anywhere
// else is made to close its connection at once.
constexpr long kConnectionsPerSlot = 1;

// Whether nothing arrived on an idle kept connection. Between answers an HTTP/1.1 server
// sends nothing; what comes is its close (TLS close_notify first, which libcurl's own check
// takes for a live connection). A request sent on such a connection gets no answer, and
// libcurl would send it again on a new one: the engine refuses that for a request that
// changes something, so the connection must not be taken in the first place.
bool QuietWhileIdle(int socket) {
  if (socket < 0) return true;  // not known: libcurl's own check decides
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

CURLM* NewSlotHandle() {
  CURLM* multi = curl_multi_init();
  if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerSlot);
  return multi;
}

}  // namespace

struct ConnectionPool::State {
  struct Slot {
    CURLM* multi = nullptr;  // nullptr: no connection kept
    int socket = -1;         // of the connection kept, when known
    bool busy = false;
    Clock::time_point idleSince;
  };

  // libcurl asks for one lock per kind of data it shares (the share handle's own included).
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  CURLSH* share = nullptr;

  std::mutex mutex;  // guards what follows
  std::condition_variable wake;
  std::vector<Slot> slots;
  bool stopping = false;
  std::thread idleTimer;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<State*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<State*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // Closes the connections idle for `idle` or longer, and sleeps until the next one is due.
  void CloseIdle(std::chrono::milliseconds idle) {
    std::unique_lock lock(mutex);
    while (!stopping) {
      const auto now = Clock::now();
      auto next = Clock::time_point::max();
      std::vector<CURLM*> expired;
      for (auto& slot : slots) {
        if (slot.busy || slot.multi == nullptr) continue;
        if (now - slot.idleSince >= idle) {
          expired.push_back(std::exchange(slot.multi, nullptr));
          slot.socket = -1;
        } else {
          next = std::min(next, slot.idleSince + idle);
        }
      }
      if (!expired.empty()) {
        lock.unlock();
        for (CURLM* multi : expired) curl_multi_cleanup(multi);
        lock.lock();
        continue;
      }
      if (next == Clock::time_point::max()) {
        wake.wait(lock);
      } else {
        wake.wait_until(lock, next);
      }
    }
  }
};

ConnectionPool::ConnectionPool(std::string origin, std::string trustedCaFile,
                               std::string trustedCaHost, ConnectionPoolLimits limits)
    : origin_(std::move(origin)),
      trustedCaFile_(std::move(trustedCaFile)),
      trustedCaHost_(std::move(trustedCaHost)),
      limits_(limits),
      trustedPem_(trustedCaFile_.empty() ? std::string() : ReadPemFile(trustedCaFile_)),
      state_(std::make_unique<State>()) {
  limits_.connections = std::max(limits_.connections, 1);
  limits_.idle = std::max(limits_.idle, std::chrono::milliseconds(1));
  state_->slots.resize(static_cast<std::size_t>(limits_.connections));
  if (CURLSH* share = CurlReady() ? curl_share_init() : nullptr) {
    const bool ok =
        curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get()) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::Lock) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::Unlock) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (ok) {
      state_->share = share;
    } else {
      curl_share_cleanup(share);
    }
  }
  state_->idleTimer =
      std::thread([state = state_.get(), idle = limits_.idle] { state->CloseIdle(idle); });
}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->idleTimer.join();
  // No call holds a lease any more: each call in flight owns a share of the pool.
  for (auto& slot : state_->slots) {
    if (slot.multi != nullptr) curl_multi_cleanup(slot.multi);
  }
  if (state_->share != nullptr) curl_share_cleanup(state_->share);
}

void* ConnectionPool::share() const { return state_->share; }

ConnectionPool::Lease ConnectionPool::Acquire() {
  CURLM* finished = nullptr;  // closed once the pool's lock is let go
  std::unique_lock lock(state_->mutex);
  auto& slots = state_->slots;
  // The slot whose connection was used last is the likeliest to be still open.
  int best = -1;
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
    const auto& slot = slots[static_cast<std::size_t>(i)];
    if (slot.busy) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const auto& chosen = slots[static_cast<std::size_t>(best)];
    if (slot.multi != nullptr && (chosen.multi == nullptr || slot.idleSince > chosen.idleSince)) {
      best = i;
    }
  }
  if (best < 0) {
    lock.unlock();
    return Lease(this, NewSlotHandle(), -1);
  }
  auto& slot = slots[static_cast<std::size_t>(best)];
  if (slot.multi != nullptr && !QuietWhileIdle(slot.socket)) {
    finished = std::exchange(slot.multi, nullptr);
  }
  if (slot.multi == nullptr) {
    slot.multi = NewSlotHandle();
    slot.socket = -1;
  }
  if (slot.multi == nullptr) {
    lock.unlock();
    if (finished != nullptr) curl_multi_cleanup(finished);
    return Lease(this, nullptr, -1);
  }
  slot.busy = true;
  Lease lease(this, slot.multi, best);
  lock.unlock();
  if (finished != nullptr) curl_multi_cleanup(finished);
  return lease;
}

void ConnectionPool::Release(int slotIndex, void* multiHandle, bool keep, int socket) {
  auto* multi = static_cast<CURLM*>(multiHandle);
  if (slotIndex < 0) {
    if (multi != nullptr) curl_multi_cleanup(multi);
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    auto& slot = state_->slots[static_cast<std::size_t>(slotIndex)];
    slot.busy = false;
    if (keep) {
      slot.idleSince = Clock::now();
      slot.socket = socket;
      multi = nullptr;  // stays with the slot
    } else {
      slot.multi = nullptr;
      slot.socket = -1;
    }
  }
  if (multi != nullptr) {
    curl_multi_cleanup(multi);
  } else {
    state_->wake.notify_all();
  }
}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      multi_(std::exchange(other.multi_, nullptr)),
      slot_(other.slot_),
      keep_(other.keep_),
      socket_(other.socket_) {}

ConnectionPool::Lease::~Lease() {
  if (pool_ != nullptr) pool_->Release(slot_, multi_, keep_, socket_);
}

}  // namespace corvina
