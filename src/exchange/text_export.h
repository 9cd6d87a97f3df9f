// The text export: one line per export-list row, nine fields joined by a separator of the
// user's choice, CR LF after every line, GBK bytes. Meant for publishing the links.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "queue/row.h"

namespace corvina::exchange {

// Field order of a line: 文件名, 状态, 分享链接, 密码, 分享时间, 分享账号, 链接有效期,
// 文件大小, 原链接 (the path comes last).
inline constexpr std::array<Column, 9> kTextFields = {kName,    kStatus,   kLink, kCode, kShareTime,
                                                      kAccount, kValidity, kSize, kPath};

// The whole file for `exportList`; cells and separator are written verbatim. An empty list
// gives an empty file.
std::string BuildTextExport(const std::vector<QueueRow>& exportList, std::string_view separator);

}  // namespace corvina::exchange
