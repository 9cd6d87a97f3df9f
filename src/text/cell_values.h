// The fixed texts the share queue's cells and the exported files carry. They are the user's
// data, not words of the program: other tools read them, the data package brings them back,
// and they stay exactly as they are whatever language the windows speak. Everything the
// program says to the user is made in the window layer instead.
#pragma once

#include <array>
#include <string_view>

namespace corvina::cells {

// 状态 (column 2): the one value that marks a row as shared, and what a listed file starts as.
inline constexpr std::string_view kShared = "成功";
inline constexpr std::string_view kNormal = "正常";

// 链接有效期 (column 9), one per validity.
inline constexpr std::string_view kPermanent = "永久";
inline constexpr std::string_view kOneDay = "1天";
inline constexpr std::string_view kSevenDays = "7天";
inline constexpr std::string_view kThirtyDays = "30天";

// 文件类型 (column 11).
inline constexpr std::string_view kFolderType = "文件夹";
inline constexpr std::string_view kFileType = "文件";

// 文件大小 (column 10) of a folder: not measured yet, being measured, given up.
inline constexpr std::string_view kSizePending = "待获取";
inline constexpr std::string_view kSizeMeasuring = "获取中...";
inline constexpr std::string_view kSizeSkipped = "跳过";

// The column names, in column order.
inline constexpr std::array<std::string_view, 12> kColumnNames = {
    "编号", "文件名", "状态", "分享链接", "密码", "fid",
    "原链接", "分享时间", "分享账号", "链接有效期", "文件大小", "文件类型"};

// The one form of every date-time text (分享时间, export file names): local time to the
// second, "2026年12月13日13时30分07秒", as strftime writes it.
inline constexpr const char* kDateTimeFormat = "%Y年%m月%d日%H时%M分%S秒";

// The exports' file names in the working folder: prefix, date-time text, ".txt" or nothing.
inline constexpr std::string_view kTextExportPrefix = "【文本信息】";
inline constexpr std::string_view kDataPackagePrefix = "【数据包】";

}  // namespace corvina::cells
