/*
 * Tests CallAddress, which calls the function at a numeric address with ten 32-bit arguments, and
 * DataAddress, which gives the address of a text's or byte block's first data byte. Each helper
 * has the ten-argument signature CallAddress expects, and AddressOf turns it into a plain integer
 * address. The tests then check the result against values computed from those helpers' own
 * arithmetic.
 */
#include "memlib/call_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvina {
namespace {

// Each argument lands in its own decimal digit position, so a swapped or dropped argument shows.
std::uint32_t Positional(std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t a4,
                         std::uint32_t a5, std::uint32_t a6, std::uint32_t a7, std::uint32_t a8,
                         std::uint32_t a9, std::uint32_t a10) {
  // With 1,2,…,9,0 the digits build 1234567890; the modulus leaves that as 234567883, so the
  // expected value is derived the same way in the test.
  const std::uint32_t args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  // Ten decimal digits reach at most 9999999999, which overflows 32 bits but fits in 64, hence the
  // wide accumulator.
  std::uint64_t digits = 0;
  for (std::uint32_t a : args) digits = digits * 10 + a % 10;
  return static_cast<std::uint32_t>(digits % 1000000007u);
}

std::uint32_t LastOfTen(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t a10) {
  return a10;
}

// Reads a byte block whose 64-bit address comes split over two 32-bit arguments.
std::uint32_t SumBytes(std::uint32_t low, std::uint32_t high, std::uint32_t length, std::uint32_t,
                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) {
  // On a 64-bit build the pointer is rebuilt from its two halves; the test passes the low 32 bits
  // first and the high 32 bits second.
  const auto* p =
      reinterpret_cast<const std::uint8_t*>((static_cast<std::uintptr_t>(high) << 32) | low);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i) sum += p[i];
  return sum;
}

std::uintptr_t AddressOf(std::uint32_t (*f)(std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::uint32_t, std::uint32_t, std::uint32_t,
                                            std::uint32_t)) {
  return reinterpret_cast<std::uintptr_t>(f);
}

TEST(CallAddressTest, PassesTenArgumentsInOrderAndReturnsTheResult) {
  EXPECT_EQ(CallAddress(AddressOf(Positional), 1, 2, 3, 4, 5, 6, 7, 8, 9, 0),
            static_cast<std::uint32_t>(1234567890ull % 1000000007u));
  // 9876543217 exceeds 32 bits; taken modulo 1000000007 it becomes 876543154, and the last
  // argument 7 lands in the lowest digit.
  EXPECT_EQ(CallAddress(AddressOf(Positional), 9, 8, 7, 6, 5, 4, 3, 2, 1, 7),
            static_cast<std::uint32_t>(9876543217ull % 1000000007u));
  EXPECT_EQ(CallAddress(AddressOf(LastOfTen), 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // Only three arguments are given here, so the tenth, which LastOfTen returns, must arrive as
  // zero.
  EXPECT_EQ(CallAddress(AddressOf(LastOfTen), 1, 2, 3), 0u) << "arguments not given are zero";
  EXPECT_EQ(CallAddress(0, 1, 2), 0u) << "a null address is not called";
}

TEST(DataAddressTest, AddressesTheFirstDataByteOfTextsAndBlocks) {
  const std::string text = "skin";
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 250};
  const std::uintptr_t t = DataAddress(text);
  const std::uintptr_t b = DataAddress(bytes);
  EXPECT_EQ(t, reinterpret_cast<std::uintptr_t>(text.c_str()));
  EXPECT_EQ(b, reinterpret_cast<std::uintptr_t>(&bytes[0]));
  EXPECT_EQ(CallAddress(AddressOf(SumBytes), static_cast<std::uint32_t>(t),
                        static_cast<std::uint32_t>(t >> 32), 4),
            static_cast<std::uint32_t>('s' + 'k' + 'i' + 'n'));
  // The bytes 1+2+3+250 add to 256, so a sum that was cut to one byte would show as 0.
  EXPECT_EQ(CallAddress(AddressOf(SumBytes), static_cast<std::uint32_t>(b),
                        static_cast<std::uint32_t>(b >> 32), 4),
            256u);
}

}  // namespace
}  // namespace corvina
