// The verbs of the command line, each a Command of its own file; Commands() lists them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace corvina::cli {

std::unique_ptr<Command> MakeShareCommand();    // share_command.cpp
std::unique_ptr<Command> MakeRecordsCommand();  // records_command.cpp
std::unique_ptr<Command> MakeCancelCommand();   // cancel_command.cpp
std::unique_ptr<Command> MakeExportCommand();   // export_command.cpp

}  // namespace corvina::cli
