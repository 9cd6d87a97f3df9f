// The choices a user makes the same way in the windows and on the command line, as values:
// the validity of the links (the window's 组合框1, the command line's --period) and what a
// run does with rows whose answer was lost when the share records cannot be read.
#pragma once

#include <array>
#include <optional>

#include "netdisk/netdisk.h"

namespace corvina::workspace {

// The validities in the order the window lists them: 永久有效, 7天, 1天, 30天.
inline constexpr std::array<netdisk::Validity, 4> kValidityChoices = {
    netdisk::Validity::Permanent, netdisk::Validity::SevenDays, netdisk::Validity::OneDay,
    netdisk::Validity::ThirtyDays};

// A validity as its number of days, 0 for permanent (the command line's --period, the kept
// options), and back; nothing for a number of days no link is made with.
int ValidityDays(netdisk::Validity validity);
std::optional<netdisk::Validity> ValidityOfDays(long long days);

// Before a run, rows whose share answer was lost (结果未知) are settled by the account's share
// records. When those cannot be read, the user decides: leave the rows out of this run, share
// them again all the same (the service may then hold two links for a file), or start nothing.
enum class UnknownRowsAnswer { Skip, ShareAgain, Cancel };
// The answer a front end offers first and takes when nobody answers: no second link is made
// and the other rows are shared.
inline constexpr UnknownRowsAnswer kUnknownRowsDefault = UnknownRowsAnswer::Skip;

}  // namespace corvina::workspace
