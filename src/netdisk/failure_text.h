// A short Chinese text for a Failure, for messages to the user ("无法连接", "HTTP 502",
// "errno -6"). The one place these texts are made; it never holds request data.
#pragma once

#include <string>

#include "netdisk/netdisk.h"

namespace corvina::netdisk {

std::string FailureText(const Failure& failure);

}  // namespace corvina::netdisk
