// What the verbs that talk to the service or open the store share: the session signed in from
// the cookie file of --cookies, and the data folder opened through the workspace.
#pragma once

#include <memory>
#include <optional>

#include "cli/command.h"
#include "netdisk/netdisk.h"
#include "workspace/data_folder.h"
#include "workspace/workspace.h"

namespace corvina::cli {

// The option every such verb takes.
inline constexpr OptionSpec kCookiesOption{"--cookies", true};

// A session signed in with the cookies of --cookies (a stop signal gives up the home page);
// otherwise nothing, after saying why, with the exit status in `status` (kBadUse, or
// kSomeFailed when stopped). Says which account is signed in.
std::shared_ptr<netdisk::Session> SignIn(const Options& options, const Context& context,
                                         int* status);

// Opens the data folder for `workspace` (the options the command line was given stay: the
// window's kept ones are left alone) and says what came of the store; false, after saying
// why, when another program holds the folder.
bool OpenDataFolder(workspace::Workspace& workspace, workspace::DataFolder& folder,
                    const Context& context);

}  // namespace corvina::cli
