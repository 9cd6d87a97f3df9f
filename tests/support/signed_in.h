// A session with the simulated netdisk as the embedded browser would hold it after signing in.
#pragma once

#include "http/cookies.h"
#include "sim/simulator.h"

namespace corvina::testing {

// Signs in on `sim` and puts the cookies it set into `store`.
inline void SignInto(sim::Simulator& sim, BrowserCookieStore& store) {
  for (const auto& c : sim.SignIn()) {
    store.Set(BrowserCookie{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly});
  }
}

}  // namespace corvina::testing
