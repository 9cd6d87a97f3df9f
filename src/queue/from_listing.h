// The browse lists into the share queue (the menu entries 导入百度云文件, 导入百度云文件夹), and
// the files of a whole tree. The Fill functions replace the whole queue and number the new
// rows from 1; AppendNewRows and AddNewFiles instead add to the queue what it does not hold
// yet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netdisk/netdisk.h"
#include "netdisk/tree_listing.h"
#include "queue/share_queue.h"

namespace corvina::queue {

// A file's name without its last extension: "report.pdf" -> "report", "a.tar.gz" -> "a.tar".
// A name with no dot, or whose only dot is its first character (".bashrc"), is kept whole,
// since cutting would leave nothing to show.
std::string NameWithoutExtension(std::string_view name);

// The 文件大小 and 文件类型 cells a listed entry gets: SizeText of a file's bytes or "待获取"
// for a folder; "文件" or "文件夹". The browse lists show the same texts.
std::string ListedSizeCell(const netdisk::ListingRow& entry);
std::string_view ListedTypeCell(const netdisk::ListingRow& entry);

// The queue row of one listed file: 编号, 文件名 without extension, "正常", fid, 原链接, size
// text and type; the result columns empty.
QueueRow FileQueueRow(int number, const netdisk::ListingRow& file);
// The queue row of one listed folder: the whole name, an empty status, "待获取".
QueueRow FolderQueueRow(int number, const netdisk::ListingRow& folder);

// The rows of listed files or folders, numbered from 1.
std::vector<QueueRow> FileQueueRows(const std::vector<netdisk::ListingRow>& files);
std::vector<QueueRow> FolderQueueRows(const std::vector<netdisk::ListingRow>& folders);

void FillFromFiles(ShareQueue& queue, const std::vector<netdisk::ListingRow>& files);
void FillFromFolders(ShareQueue& queue, const std::vector<netdisk::ListingRow>& folders);
// The files of a tree listing, queued as FillFromFiles queues a folder's files. A cancelled
// listing leaves the queue as it was and gives false.
bool FillFromTree(ShareQueue& queue, const netdisk::TreeListing& tree);

// Appends the rows whose fid no row of the queue holds yet (a fid that comes twice is added
// once; a row without a fid cannot be matched and is always added), in their order, their
// 编号 numbered on from the highest 编号 in the queue. Returns how many rows were added.
int AppendNewRows(ShareQueue& queue, std::vector<QueueRow> rows);

// Appends the listed files whose fid no row of the queue holds yet (a file listed twice is
// added once), as FillFromFiles makes their rows, numbered on from the highest 编号 in the
// queue. Returns how many rows were added.
int AddNewFiles(ShareQueue& queue, const std::vector<netdisk::ListingRow>& files);

}  // namespace corvina::queue
