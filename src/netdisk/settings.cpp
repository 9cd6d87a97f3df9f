/*
 * Builds Settings from its defaults, replacing host and caFile only with environment variables
 * that are set and non-empty.
 */
#include <cstdlib>

#include "netdisk/netdisk.h"

namespace corvina::netdisk {

Settings Settings::FromEnvironment() {
  Settings settings;
  if (const char* host = std::getenv("CORVINA_NETDISK_HOST"); host && *host) settings.host = host;
  if (const char* ca = std::getenv("CORVINA_CA_FILE"); ca && *ca) settings.caFile = ca;
  return settings;
}

}  // namespace corvina::netdisk
