// Rows holding the texts that break naive exports: brackets of the package format, the
// separator inside a cell, quotes, characters outside GBK, empty cells.
#pragma once

#include <string>
#include <vector>

#include "queue/row.h"

namespace corvina::exchange::testing {

inline const std::vector<std::string>& AwkwardNames() {
  static const std::vector<std::string> names = {"【精选】合集", "结尾】",    "it's Tom's 'file'",
                                                 "表情😀🎉文件",   "",          "a|b,c\"d",
                                                 "Ω≈ç √ 𠀀字",   "plain name"};
  return names;
}

// A fully written queue row; `i` varies every cell.
inline QueueRow AwkwardRow(size_t i) {
  const auto& names = AwkwardNames();
  QueueRow row;
  row[kNumber] = std::to_string(i + 1);
  row[kName] = names[i % names.size()] + (i % 3 == 0 ? "" : std::to_string(i));
  row[kStatus] = i % 4 == 0 ? "成功" : (i % 4 == 1 ? "正常" : (i % 4 == 2 ? "" : "成功 "));
  row[kLink] = i % 4 == 0 ? "https://pan.example/s/1Ab" + std::to_string(i) : "";
  row[kCode] = i % 4 == 0 ? "x9" + std::to_string(i % 100) : "";
  row[kFid] = std::to_string(900000000000ull + i);
  row[kPath] = "/资料/" + names[i % names.size()] + "/" + std::to_string(i);
  row[kShareTime] = i % 4 == 0 ? "2026年12月13日13时30分07秒" : "";
  row[kAccount] = i % 4 == 0 ? "网盘用户😀" : "";
  row[kValidity] = i % 4 == 0 ? (i % 8 == 0 ? "永久" : "7天") : "";
  row[kSize] = i % 2 == 0 ? "待获取" : "1.5 MB";
  row[kType] = i % 2 == 0 ? "文件夹" : "文件";
  return row;
}

inline std::vector<QueueRow> AwkwardRows(size_t count) {
  std::vector<QueueRow> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back(AwkwardRow(i));
  return rows;
}

}  // namespace corvina::exchange::testing
