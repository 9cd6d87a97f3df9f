// The records window's table: the filter on path and link, sorting by every column, the
// marks a cancel leaves, and the clipboard's lines.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <vector>

#include "app/records_model.h"
#include "fakes.h"
#include "text/date_time.h"

namespace corvina::app {
namespace {

using netdisk::ShareRecord;
using netdisk::ShareState;

// Base creation time in seconds; the sample records differ from it by tens of seconds, so creation
// order is 5 (+0), 2 (+10), 3 (+20), 1 (+30), 4 (+40).
constexpr std::int64_t kCreated = 1'765'000'000;
// Seconds in a day: record 1 expires 7 * kDay after its creation, which the validity column shows
// as 7天.
constexpr std::int64_t kDay = 86400;

// Builds one record whose fsIds list holds only its own id, so each sample record stands for a
// single file.
ShareRecord Record(std::uint64_t id, std::string path, std::string link, std::string code,
                   std::int64_t created, std::int64_t expires, ShareState state) {
  ShareRecord r;
  r.shareId = id;
  r.fsIds = {id};
  r.path = std::move(path);
  r.link = std::move(link);
  r.code = std::move(code);
  r.created = created;
  r.expires = expires;
  r.state = state;
  return r;
}

// Five records whose every column orders them differently.
std::vector<ShareRecord> Sample() {
  // Records 2 and 5 carry an expiry of 0, which the cells show as 永久 and the validity sort puts
  // after every dated end.
  return {
      Record(1, "/b/Report.pdf", "https://pan.example/s/1zz", "c3", kCreated + 30,
             kCreated + 30 + 7 * kDay, ShareState::Valid),
      Record(2, "/a/photo.jpg", "https://pan.example/s/1yy", "a1", kCreated + 10, 0,
             ShareState::Expired),
      Record(3, "/c/report 2.doc", "https://pan.example/s/1ww", "", kCreated + 20,
             kCreated + 20 + kDay, ShareState::Cancelled),
      Record(4, "/d/notes.txt", "https://pan.example/s/1xx", "b2", kCreated + 40, kCreated + 100,
             ShareState::Unavailable),
      Record(5, "/e/music", "https://other.example/s/REPORT", "d4", kCreated, 0, ShareState::Valid),
  };
}

// Turns the filter's shown rows, in view order, into share ids by looking each one up with
// model.Row, so a test compares orders as plain id lists.
std::vector<std::uint64_t> ShownIds(const RecordsModel& model, const RecordsFilter& filter) {
  std::vector<std::uint64_t> ids;
  for (const int row : filter.ShownRows()) ids.push_back(model.Row(row).record.shareId);
  return ids;
}

TEST(RecordsModel, FilterMatchesPathOrLinkWithoutRegardToCase) {
  RecordsModel model;
  RecordsFilter filter(&model);
  model.SetRows(RecordRowsOf(Sample()));
  struct Case {
    QString text;
    std::vector<std::uint64_t> ids;
  };
  const std::vector<Case> cases = {
      {"", {1, 2, 3, 4, 5}}, {"report", {1, 3, 5}},  // two paths and a link, in any letter case
      {"1XX", {4}},                                  // a link only
      {"/a/", {2}},          {"no such text", {}},
  };
  // Each case sets its own text, so a case never depends on the one before.
  for (const Case& c : cases) {
    filter.SetFilterText(c.text);
    EXPECT_EQ(ShownIds(model, filter), c.ids) << c.text.toStdString();
    EXPECT_EQ(filter.rowCount(), static_cast<int>(c.ids.size()));
  }
}

TEST(RecordsModel, EveryColumnSortsByWhatItMeans) {
  RecordsModel model;
  RecordsFilter filter(&model);
  model.SetRows(RecordRowsOf(Sample()));
  struct Case {
    int column;
    std::vector<std::uint64_t> ascending;
  };
  // Validity ends are 4 at +100 s, 3 at +20 s plus a day and 1 at +30 s plus seven days; the
  // permanent 5 and 2 follow, with 5 first because it was created ten seconds earlier.
  const std::vector<Case> cases = {
      {RecordsModel::kFile, {2, 1, 3, 4, 5}},  // letter case aside
      {RecordsModel::kLink, {5, 3, 4, 2, 1}},
      {RecordsModel::kCode, {3, 2, 4, 1, 5}},      // an empty code first
      {RecordsModel::kCreated, {5, 2, 3, 1, 4}},   // by the time, not by its text
      {RecordsModel::kValidity, {4, 3, 1, 5, 2}},  // by the end; permanent links last
      {RecordsModel::kState, {5, 1, 2, 3, 4}},     // equal cells: the older record first
  };
  for (const Case& c : cases) {
    filter.sort(c.column, Qt::AscendingOrder);
    EXPECT_EQ(ShownIds(model, filter), c.ascending) << c.column;
    // The descending order must be the exact reverse, so ties such as the two Valid records 5 and
    // 1 reverse as well.
    filter.sort(c.column, Qt::DescendingOrder);
    std::vector<std::uint64_t> descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(ShownIds(model, filter), descending) << c.column;
  }
  // A filter keeps the order chosen.
  filter.sort(RecordsModel::kCreated, Qt::AscendingOrder);
  // Sorted by creation, the three matches keep that order: 5 (+0), 3 (+20), 1 (+30).
  filter.SetFilterText("REPORT");
  EXPECT_EQ(ShownIds(model, filter), (std::vector<std::uint64_t>{5, 3, 1}));
  filter.SetFilterText("");
  EXPECT_EQ(ShownIds(model, filter), (std::vector<std::uint64_t>{5, 2, 3, 1, 4}));
}

TEST(RecordsModel, CellsShowTheRecordAndACancelsMarksStayInPlace) {
  RecordsModel model;
  RecordsFilter filter(&model);
  model.SetRows(RecordRowsOf(Sample()));
  filter.sort(RecordsModel::kCreated, Qt::AscendingOrder);
  // Reads through the filter, so a row number here is the sorted view's row, not the source row.
  auto cell = [&](int shownRow, int column) {
    return filter.index(shownRow, column).data().toString().toStdString();
  };
  // Row 3 of the sorted view is record 1.
  EXPECT_EQ(cell(3, RecordsModel::kFile), "/b/Report.pdf");
  EXPECT_EQ(cell(3, RecordsModel::kLink), "https://pan.example/s/1zz");
  EXPECT_EQ(cell(3, RecordsModel::kCode), "c3");
  EXPECT_EQ(
      cell(3, RecordsModel::kCreated),
      DateTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(kCreated + 30))));
  EXPECT_EQ(cell(3, RecordsModel::kValidity), "7天");
  EXPECT_EQ(cell(3, RecordsModel::kState), "有效");
  // Row 0 of this view is record 5, whose expiry of 0 shows as 永久.
  EXPECT_EQ(cell(0, RecordsModel::kValidity), "永久");

  // Three mark calls give three dataChanged signals, even though the first call covers two
  // records.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.MarkNotCancelled({1, 5},
                         netdisk::Failure{netdisk::Failure::Kind::ServiceErrno, 2, false, {}});
  model.MarkCancelled({2});
  model.MarkNotCancelled({4}, netdisk::Failure{netdisk::Failure::Kind::Cancelled, 0, false, {}});
  EXPECT_EQ(changed.count(), 3);
  // The marks change the 状态 cells; the rows stay where the user saw them.
  EXPECT_EQ(ShownIds(model, filter), (std::vector<std::uint64_t>{5, 2, 3, 1, 4}));
  // Records 1 and 5 both show the service failure's text with its errno.
  EXPECT_EQ(cell(3, RecordsModel::kState), "取消失败：参数错误（errno 2）");
  EXPECT_EQ(cell(0, RecordsModel::kState), "取消失败：参数错误（errno 2）");
  EXPECT_EQ(cell(1, RecordsModel::kState), "已取消");
  // A failure of kind Cancelled shows as 未取消（已停止） rather than as an error.
  EXPECT_EQ(cell(4, RecordsModel::kState), "未取消（已停止）");
  // A later cancel that succeeds clears the mark.
  model.MarkCancelled({1});
  EXPECT_EQ(cell(3, RecordsModel::kState), "已取消");
  // Source row 0 is record 1, so a successful cancel changes the stored state as well as the shown
  // cell.
  EXPECT_EQ(model.Row(0).record.state, ShareState::Cancelled);
}

TEST(RecordsModel, ClipboardHasOneLineOfLinkAndCodePerRecord) {
  const std::vector<ShareRecord> records = Sample();
  // Lines follow the order of the pointers given, a record with an empty code gets only its link,
  // and the text ends without a newline.
  EXPECT_EQ(ClipboardLines({&records[0], &records[2], &records[1]}).toStdString(),
            "https://pan.example/s/1zz 提取码: c3\n"
            "https://pan.example/s/1ww\n"
            "https://pan.example/s/1yy 提取码: a1");
  // No records give an empty string.
  EXPECT_EQ(ClipboardLines({}).toStdString(), "");
}

}  // namespace
}  // namespace corvina::app
