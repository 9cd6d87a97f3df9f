// The tree the tree benchmarks list and import: ten folders a level, three levels below 资料库,
// 90 files in each of the 1,111 folders, and a reading of it that has the simulated netdisk
// build its answers before a measurement begins.
#pragma once

#include <cstddef>
#include <string>

#include "bench_sim.h"
#include "netdisk/netdisk.h"

namespace corvina::bench {

inline constexpr std::size_t kTreeFolders = 1 + 10 + 100 + 1000;
inline constexpr std::size_t kTreeFiles = kTreeFolders * 90;

inline constexpr char kTreeAccount[] = R"({
  "account_name": "bench", "user": "bench", "password": "bench",
  "tree": [
    {"name": "资料库", "generate": {"folders": 10, "depth": 3, "folder_name": "第{n}卷",
                                  "files": 90, "name": "项目资料 第{n}份 报告.pdf", "size": 3000000000}}
  ]
})";

// The first and the last file a listing of /资料库 gives.
inline constexpr char kTreeFirstFile[] = "/资料库/项目资料 第1份 报告.pdf";
inline constexpr char kTreeLastFile[] = "/资料库/第10卷/第10卷/第10卷/项目资料 第90份 报告.pdf";

// Every folder of the tree, read page by page once, so that the simulator has built its
// answers before the measurement and its own memory is not counted.
inline void WarmUp(netdisk::NetdiskApi& api, const std::string& folder) {
  for (int page = 1;; ++page) {
    netdisk::Listing listing;
    const std::size_t entries =
        netdisk::ReadListingPage(api.ListDir(folder, page, nullptr).body, listing);
    for (const auto& sub : listing.folders) WarmUp(api, sub.path);
    if (entries < static_cast<std::size_t>(netdisk::kListPageEntries)) break;
  }
}

}  // namespace corvina::bench
