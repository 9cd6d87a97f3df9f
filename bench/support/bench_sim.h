// The simulated netdisk the benchmarks run against: started on 127.0.0.1 without a record of
// its requests, a session signed in on it as the embedded browser would have, and the account
// of 20,000 files the share-records benchmarks seed their records from.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "sim/simulator.h"

namespace corvina::bench {

inline constexpr int kRecordsFiles = 20000;
inline constexpr char kRecordsAccount[] = R"({
  "account_name": "bench", "user": "bench", "password": "bench",
  "tree": [
    {"name": "海量 文件", "generate": {"files": 20000, "name": "项目资料 第{n}份 报告.pdf", "size": 3000000000}}
  ]
})";

// The simulator serving `accountJson`, started; null when it did not start, after printing
// why and "MISS".
inline std::unique_ptr<sim::Simulator> StartSimulator(std::string accountJson) {
  sim::SimOptions options;
  options.accountJson = std::move(accountJson);
  options.record = false;
  auto simulator = std::make_unique<sim::Simulator>(options);
  if (!simulator->Start()) {
    std::printf("simulator did not start: %s\nMISS\n", simulator->lastError().c_str());
    return nullptr;
  }
  return simulator;
}

// Signs `api` in on `simulator` as the embedded browser would have.
inline void SignIn(netdisk::Session& api, sim::Simulator& simulator) {
  for (const auto& c : simulator.SignIn()) {
    api.cookies().Set(Cookie{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly});
  }
  api.SignIn(simulator.bdstoken(), simulator.accountName());
}

}  // namespace corvina::bench
