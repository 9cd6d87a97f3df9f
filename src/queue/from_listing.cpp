/*
 * Turns listing entries into queue rows and puts them into a ShareQueue. The row builders fill the
 * cells by column; the Fill functions hand a freshly numbered batch to ReplaceAll. AppendNewRows
 * first reads a Snapshot of the queue for the fids it holds and its highest whole 编号, then appends
 * only rows with unseen fids, numbered on from there.
 */
#include "queue/from_listing.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "text/cell_values.h"

namespace corvina::queue {

std::string NameWithoutExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // rfind takes the last dot: "a.tar.gz" has it at 5, giving "a.tar"; a dot at 0 keeps ".bashrc"
  // whole.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ListedSizeCell(const netdisk::ListingRow& entry) {
  // A folder gets the pending text whatever its sizeBytes says.
  if (entry.folder) return std::string(cells::kSizePending);
  return netdisk::SizeText(static_cast<double>(entry.sizeBytes));
}

std::string_view ListedTypeCell(const netdisk::ListingRow& entry) {
  return entry.folder ? cells::kFolderType : cells::kFileType;
}

QueueRow FileQueueRow(int number, const netdisk::ListingRow& file) {
  QueueRow row;
  row[kNumber] = std::to_string(number);
  row[kName] = NameWithoutExtension(file.name);
  row[kStatus] = cells::kNormal;
  row[kFid] = file.fsId;
  row[kPath] = file.path;
  row[kSize] = ListedSizeCell(file);
  row[kType] = ListedTypeCell(file);
  return row;
}

// No status cell is set, so a folder row's status stays empty, unlike a file row's "正常".
QueueRow FolderQueueRow(int number, const netdisk::ListingRow& folder) {
  QueueRow row;
  row[kNumber] = std::to_string(number);
  row[kName] = folder.name;
  row[kFid] = folder.fsId;
  row[kPath] = folder.path;
  row[kSize] = ListedSizeCell(folder);
  row[kType] = ListedTypeCell(folder);
  return row;
}

std::vector<QueueRow> FileQueueRows(const std::vector<netdisk::ListingRow>& files) {
  std::vector<QueueRow> rows;
  rows.reserve(files.size());
  for (const auto& file : files)
    rows.push_back(FileQueueRow(static_cast<int>(rows.size()) + 1, file));
  return rows;
}

std::vector<QueueRow> FolderQueueRows(const std::vector<netdisk::ListingRow>& folders) {
  std::vector<QueueRow> rows;
  rows.reserve(folders.size());
  for (const auto& folder : folders) {
    rows.push_back(FolderQueueRow(static_cast<int>(rows.size()) + 1, folder));
  }
  return rows;
}

void FillFromFiles(ShareQueue& queue, const std::vector<netdisk::ListingRow>& files) {
  queue.ReplaceAll(FileQueueRows(files));
}

void FillFromFolders(ShareQueue& queue, const std::vector<netdisk::ListingRow>& folders) {
  queue.ReplaceAll(FolderQueueRows(folders));
}

bool FillFromTree(ShareQueue& queue, const netdisk::TreeListing& tree) {
  // Only cancellation refuses; a listing cut at maxFiles still fills the queue with the files it
  // kept.
  if (tree.cancelled) return false;
  FillFromFiles(queue, tree.files);
  return true;
}

int AppendNewRows(ShareQueue& queue, std::vector<QueueRow> rows) {
  std::unordered_set<std::string> queued;
  long long highest = 0;
  for (const QueueRow& row : queue.Snapshot()) {
    queued.insert(row[kFid]);
    long long number = 0;
    const std::string& text = row[kNumber];
    // Only a 编号 parsed whole counts: "12a" and "" are passed over, and a negative one never beats
    // the starting 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const bool whole = error == std::errc() && end == text.data() + text.size();
    if (whole) highest = std::max(highest, number);
  }
  int added = 0;
  for (QueueRow& row : rows) {
    // Inserting into the same set also drops a fid that comes twice within the new rows.
    if (!row[kFid].empty() && !queued.insert(row[kFid]).second) continue;
    ++added;
    // Numbers stay dense over added rows: with highest 7, the third added row gets 10; past
    // INT_MAX every row gets INT_MAX.
    const long long number = std::min<long long>(highest + added, std::numeric_limits<int>::max());
    row[kNumber] = std::to_string(number);
    queue.AppendRow(row);
  }
  return added;
}

int AddNewFiles(ShareQueue& queue, const std::vector<netdisk::ListingRow>& files) {
  std::vector<QueueRow> rows;
  rows.reserve(files.size());
  for (const netdisk::ListingRow& file : files) {
    // Folders are dropped; the 0 is replaced by AppendNewRows.
    if (!file.folder) rows.push_back(FileQueueRow(0, file));
  }
  return AppendNewRows(queue, std::move(rows));
}

}  // namespace corvina::queue
