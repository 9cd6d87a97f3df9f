// corvina share: shares a folder's files without a window, through the same workspace, store
// and rules as the main window, so the window shows the result after its next sign-in.
//
//   corvina share --cookies FILE --folder PATH [--code XXXX | --random-code]
//                 [--period 0|1|7|30] [--wait SECONDS] [--skip-shared]
//
// The cookies come from a cookie file in the Netscape format (a browser's cookie export),
// readable by the user alone; only those for the netdisk host are taken. The session is
// signed in from the home page, as the sign-in window does; the account's stored queue is
// restored, the folder's files not queued yet are added, and the rows not yet shared are
// shared. Rows whose earlier answer was lost are settled by the account's share records first
// (when those cannot be read they are left out of the run); with --skip-shared, files that
// already have a working link take it instead of being shared again. Progress goes to stderr, one
// line per queue row to stdout:
//   <path> TAB <link> TAB <code>   for a shared row
//   <path> TAB <what came of it>   for any other
// Exit status: 0 every row of the queue is shared, 1 some are not, 2 bad use or a session that
// could not be used (cookies, sign-in, the service ending the session). SIGINT and SIGTERM stop
// the run at once; the rows' lines follow and the store keeps what was done.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

#include "netdisk/netdisk.h"

namespace corvina::app {

// The command's options as given.
struct ShareCommandOptions {
  std::string cookieFile;
  std::string folder;
  bool randomCode = false;
  std::string code = "4821";  // the main window's default code
  netdisk::Validity validity = netdisk::Validity::Permanent;
  std::string waitSeconds = "6";  // the main window's default wait
  bool skipShared = false;        // files with a working link are not shared again
};

// Its texts go through Qt's translation, context "ShareCommand".
class ShareCommand {
 public:
  // True when the arguments name the command ("corvina share ...").
  static bool Named(int argc, char** argv);
  // The options after "share", or why they cannot be used (`problem` then says so).
  static std::optional<ShareCommandOptions> Parse(const QStringList& arguments, QString* problem);
  static QString Usage();

  // Runs the command with the arguments of the process. SIGINT and SIGTERM must be blocked in
  // the calling thread before any other thread exists (every thread then inherits the block
  // and the command takes them itself). Returns the exit status.
  static int Run(const QStringList& arguments, std::FILE* out, std::FILE* err);
};

}  // namespace corvina::app
