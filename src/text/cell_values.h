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

// 状态 of a row made from the account's share records: a working link is kShared, the others
// say why it does not work.
inline constexpr std::string_view kRecordExpired = "已过期";
inline constexpr std::string_view kRecordCancelled = "已取消";
inline constexpr std::string_view kRecordUnavailable = "不可用";

// 链接有效期 (column 9), one per validity; a record's other periods are "<N>天" and one that
// ends at a moment of its own is that moment's date-time text.
inline constexpr std::string_view kPermanent = "永久";
inline constexpr std::string_view kOneDay = "1天";
inline constexpr std::string_view kSevenDays = "7天";
inline constexpr std::string_view kThirtyDays = "30天";
inline constexpr std::string_view kDaysSuffix = "天";

// 文件类型 (column 11).
inline constexpr std::string_view kFolderType = "文件夹";
inline constexpr std::string_view kFileType = "文件";

// 文件大小 (column 10) of a folder: not measured yet, being measured, given up.
inline constexpr std::string_view kSizePending = "待获取";
inline constexpr std::string_view kSizeMeasuring = "获取中...";
inline constexpr std::string_view kSizeSkipped = "跳过";

// The column names, in column order.
inline constexpr std::array<std::string_view, 12> kColumnNames = {
    "编号",   "文件名",   "状态",     "分享链接",   "密码",     "fid",
    "原链接", "分享时间", "分享账号", "链接有效期", "文件大小", "文件类型"};

// The one form of every date-time text (分享时间, export file names): local time to the
// second, "2026年12月13日13时30分07秒", as strftime writes it; the mark after each field.
inline constexpr const char* kDateTimeFormat = "%Y年%m月%d日%H时%M分%S秒";
inline constexpr std::array<std::string_view, 6> kDateTimeMarks = {"年", "月", "日",
                                                                   "时", "分", "秒"};

// The exports' file names in the export folder: prefix, date-time text, an extension or nothing.
inline constexpr std::string_view kTextExportPrefix = "【文本信息】";
inline constexpr std::string_view kDataPackagePrefix = "【数据包】";
inline constexpr std::string_view kSheetExportPrefix = "【表格】";

// Not a cell value but the one other fixed text below the windows: in the delimiters given
// to TextBetween this mark stands for a double quote.
inline constexpr std::string_view kQuoteMark = "#引号";

// What the first store layout kept as a row's result: a sentence, "<date-time> 成功",
// "<date-time> 失败：<reason>" or "<date-time>
// 结果未知：<reason>，服务可能已创建链接，请到网盘查看", with the reasons below (an errno's words
// end in "（errno N）"). Read back into values when such a file is opened; nothing writes them any
// more.
namespace stored_results {
inline constexpr std::string_view kFailed = "失败：";
inline constexpr std::string_view kUnknown = "结果未知：";
inline constexpr std::string_view kUnknownTail = "，服务可能已创建链接，请到网盘查看";
inline constexpr std::string_view kErrnoOpen = "（errno ";
inline constexpr std::string_view kErrnoClose = "）";
inline constexpr std::string_view kHttpStatusPrefix = "HTTP 状态 ";
inline constexpr std::string_view kConnect = "无法连接到服务器";
inline constexpr std::string_view kCertificate = "服务器证书不被信任";
inline constexpr std::string_view kTimeout = "连接超时";
inline constexpr std::string_view kBrokenOff = "连接中断";
inline constexpr std::string_view kTooLarge = "回答过长";
inline constexpr std::string_view kNotJson = "返回的是网页或空白而不是数据";
inline constexpr std::string_view kBadItem = "fid 无效，未发送";
inline constexpr std::string_view kCancelled = "已取消";
inline constexpr std::string_view kNotSent = "请求无法发出";
}  // namespace stored_results

}  // namespace corvina::cells
