// The table model over the share queue: structural changes arrive as the matching row
// signals, and a burst of cell writes from a worker reaches the view as a few batched updates.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <thread>

#include "app/listing_model.h"
#include "app/queue_model.h"
#include "fakes.h"

namespace corvina::app {
namespace {

using testing::WaitFor;

QueueRow Numbered(int n) {
  QueueRow row{};
  row[kNumber] = std::to_string(n);
  row[kName] = "名称" + std::to_string(n);
  return row;
}

TEST(QueueModel, FollowsAppendsDeletesAndReplacements) {
  queue::ShareQueue queue;
  QueueModel model(queue);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

  for (int i = 1; i <= 5; ++i) queue.Append(Numbered(i));
  model.Sync();
  ASSERT_EQ(model.rowCount(), 5);
  ASSERT_EQ(inserted.count(), 1);  // consecutive appends arrive as one insertion
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 4);
  EXPECT_EQ(model.index(2, kName).data().toString(), "名称3");

  queue.DeleteRow(1);
  queue.DeleteRow(2);  // the fourth of the original rows
  model.Sync();
  ASSERT_EQ(removed.count(), 2);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(removed[1][1].toInt(), 2);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(0, kNumber).data().toString(), "1");
  EXPECT_EQ(model.index(1, kNumber).data().toString(), "3");
  EXPECT_EQ(model.index(2, kNumber).data().toString(), "5");
  EXPECT_EQ(model.headerData(kStatus, Qt::Horizontal, Qt::DisplayRole).toString(), "状态");

  queue.ReplaceAll({Numbered(7), Numbered(8)});
  model.Sync();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1, kNumber).data().toString(), "8");
}

// Names from the service show what they hold: a line break or a mark that reverses the text
// after it is shown, not obeyed, in the browse lists and the queue alike; the rows and the
// cells keep the text as it came, for the files and exports.
TEST(QueueModel, NamesShowTheirHiddenCharactersAndKeepThem) {
  const std::string reversed = "\u202Egpj.exe", broken("a\0b\r\nc", 6);
  netdisk::ListingRow file;
  file.name = reversed;
  file.path = "/" + reversed;
  netdisk::ListingRow folder;
  folder.name = broken;
  folder.path = "/" + broken;
  folder.folder = true;
  ListingModel listing;
  listing.SetRows({file, folder});
  EXPECT_EQ(listing.index(0, 0).data().toString(), "\\u202Egpj.exe");
  EXPECT_EQ(listing.index(0, 1).data().toString(), "/\\u202Egpj.exe");
  EXPECT_EQ(listing.index(1, 0).data(Qt::ToolTipRole).toString(), "a␀b␍␊c");
  EXPECT_EQ(listing.rows()[1].name, broken);

  queue::ShareQueue queue;
  QueueRow row = Numbered(1);
  row[kName] = reversed;
  row[kPath] = "/" + broken;
  queue.Append(row);
  QueueModel model(queue);
  model.Sync();
  EXPECT_EQ(model.index(0, kName).data().toString(), "\\u202Egpj.exe");
  EXPECT_EQ(model.index(0, kPath).data().toString(), "/a␀b␍␊c");
  EXPECT_EQ(model.index(0, kNumber).data().toString(), "1");
  EXPECT_EQ(queue.Cell(0, kName), reversed);
  EXPECT_EQ(queue.Cell(0, kPath), "/" + broken);
}

TEST(QueueModel, WorkerWritesReachTheViewInAFewBatches) {
  queue::ShareQueue queue;
  for (int i = 1; i <= 1000; ++i) queue.Append(Numbered(i));
  QueueModel model(queue, /*refreshMs=*/40);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) queue.SetCell(i, kStatus, "成功");
  });
  worker.join();
  const auto covered = [&] {
    int rows = 0;
    for (const QList<QVariant>& signal : changed) {
      rows += signal[1].toModelIndex().row() - signal[0].toModelIndex().row() + 1;
    }
    return rows;
  };
  ASSERT_TRUE(WaitFor([&] { return covered() >= 1000; }));
  EXPECT_LE(changed.count(), 3);
  EXPECT_EQ(covered(), 1000);
  EXPECT_EQ(model.index(999, kStatus).data().toString(), "成功");
}

}  // namespace
}  // namespace corvina::app
