/*
 * Checks that RecordRows turns share records into queue rows whose cells match those of a shared
 * queue row, then feeds those rows to the text export and the data package builder. Record derives
 * every link, code and file id from one id, so each cell can be predicted. Time formats a second
 * count into the text the share-time and validity cells are expected to hold. The records go in by
 * pointer, in order. Each row is compared either with its record or with a table of expected
 * texts.
 */
#include "exchange/record_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "exchange/data_package.h"
#include "exchange/text_export.h"
#include "text/date_time.h"
#include "text/gbk.h"

namespace corvina::exchange {
namespace {

using netdisk::ShareRecord;
using netdisk::ShareState;

std::string Time(std::int64_t seconds) {
  return DateTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

constexpr std::int64_t kCreated = 1'765'000'000;
constexpr std::int64_t kDay = 86400;

// The file ids are id*10 and id*10+1, so the expected fid cell is the first one: record 3 gives
// "30". The code is "ab1" plus the id's last digit, so id 1 gives "ab11", as seen in the text line
// below.
ShareRecord Record(std::uint64_t id, std::string path, ShareState state, std::int64_t expires,
                   std::int64_t created = kCreated) {
  ShareRecord r;
  r.shareId = id;
  r.fsIds = {id * 10, id * 10 + 1};
  r.link = "https://pan.example/s/" + std::to_string(id);
  r.path = std::move(path);
  r.code = "ab1" + std::to_string(id % 10);
  r.created = created;
  r.expires = expires;
  r.state = state;
  return r;
}

// Each record becomes the row a shared queue row would be, whatever its state and period.
TEST(RecordRows, EachRecordFillsTheQueuesColumnsAsASharedRowWould) {
  std::vector<ShareRecord> records = {
      Record(1, "/资料/第1份 报告.pdf", ShareState::Valid, 0),
      Record(2, "/a", ShareState::Expired, kCreated + 7 * kDay),
      Record(3, "/照片/2024", ShareState::Cancelled, kCreated + 30 * kDay),
      Record(4, "no slash", ShareState::Unavailable, kCreated + 5000),
      Record(5, "/x/", ShareState::Valid, 0, 0),
  };
  // With no file ids the fid cell is expected empty rather than missing.
  records[3].fsIds.clear();
  struct Want {
    std::string name, status, fid, time, validity;
  };
  // An expiry of 0 reads 永久. An expiry a whole 7 or 30 days after creation reads "7天" or "30天". An
  // expiry 5000 seconds after creation, not whole days, shows that expiry time itself. A path
  // ending in "/" gives an empty name, and a creation time of 0 gives an empty share time.
  const std::vector<Want> wants = {
      {"第1份 报告.pdf", "成功", "10", Time(kCreated), "永久"},
      {"a", "已过期", "20", Time(kCreated), "7天"},
      {"2024", "已取消", "30", Time(kCreated), "30天"},
      {"no slash", "不可用", "", Time(kCreated), Time(kCreated + 5000)},
      {"", "成功", "50", "", "永久"},  // no creation time given
  };
  // The pointer order sets the numbering, so row k is numbered k+1.
  std::vector<const ShareRecord*> order;
  for (const ShareRecord& r : records) order.push_back(&r);
  const std::vector<QueueRow> rows = RecordRows(order, "用户");
  ASSERT_EQ(rows.size(), records.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(records[k].path);
    const QueueRow& row = rows[k];
    EXPECT_EQ(row[kNumber], std::to_string(k + 1));
    EXPECT_EQ(row[kName], wants[k].name);
    EXPECT_EQ(row[kStatus], wants[k].status);
    EXPECT_EQ(row[kLink], records[k].link);
    EXPECT_EQ(row[kCode], records[k].code);
    EXPECT_EQ(row[kFid], wants[k].fid);
    EXPECT_EQ(row[kPath], records[k].path);
    EXPECT_EQ(row[kShareTime], wants[k].time);
    EXPECT_EQ(row[kAccount], "用户");
    EXPECT_EQ(row[kValidity], wants[k].validity);
    // Records carry no size or type, so both cells stay empty.
    EXPECT_EQ(row[kSize], "");
    EXPECT_EQ(row[kType], "");
  }

  // The rows go through the export builders as queue rows do; the working links count as
  // shared for the package's "not yet shared" choice, so only the others are written.
  const std::string text = GbkToUtf8(BuildTextExport(rows, "|"));
  // The fields follow the text export's order with an empty size cell between validity and path,
  // hence "||".
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "第1份 报告.pdf|成功|https://pan.example/s/1|ab11|" +
                                                   Time(kCreated) +
                                                   "|用户|永久||/资料/第1份 报告.pdf");
  // Records 1 and 5 are valid (成功) and count as shared, so the export list keeps records 2, 3 and
  // 4 in queue order.
  const PackageExport package = BuildDataPackage(rows, PackageSelection::kNotShared);
  ASSERT_EQ(package.exportList.size(), 3u);
  EXPECT_EQ(package.exportList[0][kLink], records[1].link);
  EXPECT_EQ(package.exportList[2][kLink], records[3].link);
}

}  // namespace
}  // namespace corvina::exchange
