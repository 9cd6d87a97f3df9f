#include "memlib/call_address.h"

namespace corvina {

std::uintptr_t DataAddress(std::string_view text) {
  return reinterpret_cast<std::uintptr_t>(text.data());
}

std::uintptr_t DataAddress(std::span<const std::uint8_t> bytes) {
  return reinterpret_cast<std::uintptr_t>(bytes.data());
}

#if defined(__i386__)
#error "CallAddress needs a stack-restoring call sequence on 32-bit x86 (callee-popped conventions)"
#endif

std::uint32_t CallAddress(std::uintptr_t function, std::uint32_t a1, std::uint32_t a2,
                          std::uint32_t a3, std::uint32_t a4, std::uint32_t a5, std::uint32_t a6,
                          std::uint32_t a7, std::uint32_t a8, std::uint32_t a9, std::uint32_t a10) {
  if (function == 0) return 0;
  // On the 64-bit hosts we build for there is a single integer calling convention and the caller
  // removes the stacked arguments, so a callee taking fewer (or no) arguments cannot unbalance our
  // stack.
  using Target =
      std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  auto target = reinterpret_cast<Target>(function);
  return target(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

}  // namespace corvina
