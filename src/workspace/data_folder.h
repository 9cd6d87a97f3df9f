// The user's data folder ($XDG_DATA_HOME/corvina, usually ~/.local/share/corvina): the store
// file, the share options kept between starts, and the claim that one program at a time uses
// them. Two programs on one store would both restore the same queue and both share it, so the
// windows and the command line claim the folder before they open anything in it.
//
// The claim is an exclusive flock on "corvina.lock" in the folder, held by an open descriptor
// for as long as this object lives; the system drops it when the process ends however it ends,
// so a killed program leaves nothing that blocks the next one.
//
// Threads: KeepOptions and KeptOptions may be called from any thread; the rest from one.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "queue/share_options.h"
#include "store/store.h"

namespace corvina::workspace {

class DataFolder {
 public:
  enum class Claim {
    Ours,       // this program holds the folder now
    Elsewhere,  // another running program holds it: open nothing here
    Failed,     // the folder or its lock file could not be made (opening the store says why)
  };

  // The folder `storeFile` lives in; store::DefaultStorePath() is the user's. An empty path
  // (neither XDG_DATA_HOME nor HOME set) is a folder that cannot be claimed.
  explicit DataFolder(std::filesystem::path storeFile = store::DefaultStorePath());
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::filesystem::path& StoreFile() const { return storeFile_; }
  std::filesystem::path Folder() const { return storeFile_.parent_path(); }

  // Makes the folder (mode 0700) when missing and takes the claim; Ours again once held.
  Claim TryClaim();
  bool Claimed() const { return lock_ >= 0; }

  // The share options kept by the last KeepOptions; nothing when none were kept or the file
  // cannot be read as options. A field missing or of the wrong kind keeps its default. The
  // account is never kept.
  std::optional<queue::ShareOptionValues> KeptOptions() const;
  // Keeps `options` for the next start (mode 0600, replaced whole); false when the file could
  // not be written. Only while the folder is claimed: another program's options stay theirs.
  bool KeepOptions(const queue::ShareOptionValues& options);

 private:
  std::filesystem::path OptionsFile() const;

  const std::filesystem::path storeFile_;
  int lock_ = -1;
  mutable std::mutex optionsMutex_;
};

}  // namespace corvina::workspace
