/*
 * Signs the verbs in from a cookie file and attaches a workspace to the data folder, reporting
 * each outcome on stderr. SignIn's status tells the caller how to exit.
 */
#include "cli/session.h"

#include <QCoreApplication>
#include <QFile>
#include <ctime>

#include "cli/stop_signals.h"
#include "uikit/words.h"
#include "workspace/sign_in.h"

namespace corvina::cli {

std::shared_ptr<netdisk::Session> SignIn(const Options& options, const Context& context,
                                         int* status) {
  const std::string file = options.Value(kCookiesOption.name);
  const QString shownFile = QFile::decodeName(QByteArray::fromStdString(file));
  const netdisk::Settings settings = netdisk::Settings::FromEnvironment();
  const QString host = QString::fromStdString(settings.host);
  // The cookie sign-in runs where a stop signal can cancel it.
  const Stoppable<workspace::SignIn> signIn =
      RunStoppable<workspace::SignIn>(*context.waiter, [&](const std::atomic<bool>& cancel) {
        return workspace::SignInWithCookieFile(settings, file, std::time(nullptr), &cancel);
      });
  // A stop wins over any result, and the caller exits 1, as for any run the user stopped.
  if (signIn.stopped) {
    context.Say(QCoreApplication::translate("CommandLine", "已中断"));
    *status = kSomeFailed;
    return nullptr;
  }
  // The failure is worded with the cookie file and host that were tried; the caller exits 2.
  if (!signIn.result) {
    context.Say(uikit::SignInProblemWords(*signIn.result.problem, shownFile, host));
    *status = kBadUse;
    return nullptr;
  }
  context.Say(uikit::SignedInWords(host, QString::fromStdString(signIn.result.session->Account())));
  return signIn.result.session;
}

bool OpenDataFolder(workspace::Workspace& workspace, workspace::DataFolder& folder,
                    const Context& context) {
  const workspace::StoreAttachment store =
      workspace.OpenDataFolder(folder, workspace::KeptOptions::Leave);
  if (store.elsewhere) {
    context.Say(uikit::AlreadyRunningWords(folder.Folder().string()));
    return false;
  }
  for (const uikit::Notice& notice : uikit::StoreNotices(store)) context.Say(notice.text);
  return true;
}

}  // namespace corvina::cli
