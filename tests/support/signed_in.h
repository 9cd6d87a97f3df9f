// A session with the simulated netdisk as the embedded browser would hold it after signing in.
#pragma once

#include <memory>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "sim/simulator.h"

namespace corvina::testing {

// Signs in on `sim` and puts the cookies it set into `jar`.
inline void SignInto(sim::Simulator& sim, CookieJar& jar) {
  for (const auto& c : sim.SignIn()) {
    jar.Set(Cookie{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly});
  }
}

// A session with `sim`, signed in as the browser would have done it: its cookies, its token
// and its account.
inline std::shared_ptr<netdisk::Session> SignedInSession(sim::Simulator& sim) {
  auto session = std::make_shared<netdisk::Session>(netdisk::Settings{sim.host(), sim.caFile()});
  SignInto(sim, session->cookies());
  session->SignIn(sim.bdstoken(), sim.accountName());
  return session;
}

}  // namespace corvina::testing
