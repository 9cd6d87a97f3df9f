/*
 * Reads the service's errno from a body. A failure the reply already holds passes through. A body
 * without a whole decimal errno is NotJson, errno 0 is success, and any other number is
 * ServiceErrno with the service's show_msg.
 */
#include <cstdlib>

#include "netdisk/netdisk.h"
#include "text/json_document.h"

namespace corvina::netdisk {

std::optional<Failure> ServiceFailureOf(const Reply& reply) {
  JsonDocument answer;
  return ServiceFailureOf(reply, answer);
}

std::optional<Failure> ServiceFailureOf(const Reply& reply, JsonDocument& answer) {
  if (reply.failure) return reply.failure;
  const bool json = answer.Parse(reply.body);
  const std::string errnoText = json ? answer.GetText("errno") : std::string();
  char* end = nullptr;
  const long number = std::strtol(errnoText.c_str(), &end, 10);
  // The emptiness test is needed because strtol on "" returns 0 with end at the terminator, so a
  // missing errno would read as success. Text like "12x" stops end early.
  if (errnoText.empty() || end == nullptr || *end != '\0') {
    return Failure{Failure::Kind::NotJson, 0, false, {}};
  }
  if (number == 0) return std::nullopt;
  return Failure{Failure::Kind::ServiceErrno, number, false, answer.GetText("show_msg")};
}

}  // namespace corvina::netdisk
