// A stand-in for the program in the crash test: keeps a queue on disk through the store,
// fills it from a listing and runs a share or size run until it is killed. Reads what it
// needs from standard input (the session's cookies never go on a command line):
//   host, CA file, database file, account name, bdstoken, mode ("share" or "size"), then
//   cookie lines "name<TAB>value<TAB>domain<TAB>path<TAB>secure<TAB>httponly", then "END".
// Prints "READY" once the queue is filled and the run begins.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "queue/from_listing.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"
#include "queue/share_workers.h"
#include "queue/size_runs.h"
#include "store/store.h"

using namespace corvina;

int main() {
  std::string host, caFile, dbFile, account, bdstoken, mode;
  if (!std::getline(std::cin, host) || !std::getline(std::cin, caFile) ||
      !std::getline(std::cin, dbFile) || !std::getline(std::cin, account) ||
      !std::getline(std::cin, bdstoken) || !std::getline(std::cin, mode)) {
    return 2;
  }
  netdisk::Session api(netdisk::Settings{host, caFile});
  api.SignIn(bdstoken, account);
  for (std::string line; std::getline(std::cin, line) && line != "END";) {
    std::istringstream fields(line);
    Cookie c;
    std::string secure, httpOnly;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.value, '\t');
    std::getline(fields, c.domain, '\t');
    std::getline(fields, c.path, '\t');
    std::getline(fields, secure, '\t');
    std::getline(fields, httpOnly, '\t');
    c.secure = secure == "1";
    c.httpOnly = httpOnly == "1";
    api.cookies().Set(c);
  }

  store::StoreOpening opened = store::Store::Open(dbFile);
  if (!opened.store) return 3;
  queue::ShareQueue q;
  opened.store->Attach(q, account);
  queue::ShareOptions options;
  options.Update([&](queue::ShareOptionValues& o) {
    o.waitText = "0";
    o.accountName = account;
    o.validity = netdisk::Validity::Permanent;
  });
  queue::SystemClock clock;

  if (mode == "share") {
    queue::FillFromFiles(q, netdisk::ListFolder(api, "/bulk").files);
    std::puts("READY");
    std::fflush(stdout);
    queue::BatchShareWorker worker(api, q, options, clock);
    worker.Start();
    worker.Join();
  } else {
    queue::FillFromFolders(q, netdisk::ListFolder(api, "").folders);
    std::puts("READY");
    std::fflush(stdout);
    queue::SizeRunner sizes(api, q, options, clock);
    sizes.MeasureAll();
    sizes.Join();
  }
  opened.store->Flush();
  std::puts("DONE");
  return 0;
}
