// The simulated account with a nested tree that the tree listing and the tree imports are
// tried on, and the files it holds in the order a listing of /树 gives them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvina::testing {

// Three levels: /树 holds a file, an empty folder and 一; 一 holds a file and four leaf
// folders of 999, 1 (the one the fault cases spoil), 1,000 and 1,001 files. A page holds 1,000
// entries, so 一千 takes a second, empty page and 千零一 a second page of one.
inline constexpr char kTreeAccount[] = R"({
  "tree": [
    {"name": "树", "children": [
      {"name": "空", "folder": true},
      {"name": "一", "children": [
        {"name": "九九九", "generate": {"files": 999, "name": "a{n}.bin", "size": 1}},
        {"name": "坏", "children": [{"name": "坏 掉.txt", "size": 7}]},
        {"name": "一千", "generate": {"files": 1000, "name": "b{n}.bin", "size": 2}},
        {"name": "千零一", "generate": {"files": 1001, "name": "c{n}.mp4", "size": 3}},
        {"name": "唯一.txt", "size": 10}
      ]},
      {"name": "根 文件.txt", "size": 5}
    ]},
    {"name": "树外.txt", "size": 1},
    {"name": "重复", "children": [
      {"repeat": "/树/一/一千"},
      {"repeat": "/树"},
      {"name": "重复.txt", "size": 1}
    ]}
  ]
})";

inline constexpr std::size_t kTreeFiles = 1 + 1 + 999 + 1 + 1000 + 1001;

// The paths ListTree("/树") gives, in order: a folder's files, then each sub-folder whole.
inline std::vector<std::string> TreePaths() {
  std::vector<std::string> paths = {"/树/根 文件.txt", "/树/一/唯一.txt"};
  for (int n = 1; n <= 999; ++n) paths.push_back("/树/一/九九九/a" + std::to_string(n) + ".bin");
  paths.push_back("/树/一/坏/坏 掉.txt");
  for (int n = 1; n <= 1000; ++n) paths.push_back("/树/一/一千/b" + std::to_string(n) + ".bin");
  for (int n = 1; n <= 1001; ++n) paths.push_back("/树/一/千零一/c" + std::to_string(n) + ".mp4");
  return paths;
}

}  // namespace corvina::testing
