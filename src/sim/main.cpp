// corvina-netdisk-sim: the simulated netdisk as its own process.
//   corvina-netdisk-sim [--account FILE] [--port N] [--auto-login]
// Prints PORT=<n> and CA=<path> once it listens, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/simulator.h"

namespace {

void Usage() {
  std::cerr << "usage: corvina-netdisk-sim [--account FILE] [--port N] [--auto-login]\n";
}

}  // namespace

int main(int argc, char** argv) {
  corvina::sim::SimOptions options;
  // Nothing outside the process could read the recording; tests record in-process.
  options.record = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--account" && i + 1 < argc) {
      std::string path = argv[++i];
      if (!corvina::sim::LoadAccountFile(path, &options.accountJson)) {
        std::cerr << "cannot read account file " << path << "\n";
        return 2;
      }
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        Usage();
        return 2;
      }
      options.port = static_cast<int>(port);
    } else if (arg == "--auto-login") {
      options.autoLogin = true;
    } else {
      Usage();
      return 2;
    }
  }

  // Block the stop signals in every thread, then wait for one on the main thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  corvina::sim::Simulator simulator(options);
  if (!simulator.Start()) {
    std::cerr << "cannot start: " << simulator.lastError() << "\n";
    return 1;
  }
  std::cout << "PORT=" << simulator.port() << "\n"
            << "CA=" << simulator.caFile() << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  simulator.Stop();
  return 0;
}
