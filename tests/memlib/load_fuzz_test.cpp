#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "load_fuzz.h"

namespace corvina::testing {
namespace {

// Mutated images never crash the loader, never write past its block (the blocks sit against guard
// pages), never leak a block. CORVINA_MEMLIB_FUZZ_SECONDS sets the length of the run (default 2 s),
// CORVINA_MEMLIB_FUZZ_SEED its random seed.
TEST(MemoryLibraryFuzzTest, DamagedImagesFailCleanly) {
  double seconds = 2.0;
  if (const char* s = std::getenv("CORVINA_MEMLIB_FUZZ_SECONDS")) seconds = std::atof(s);
  std::uint32_t seed = 20261213;
  if (const char* s = std::getenv("CORVINA_MEMLIB_FUZZ_SEED"))
    seed = static_cast<std::uint32_t>(std::stoul(s));

  const auto seeds = MakeFuzzSeeds();
  std::mt19937 rng(seed);
  FuzzTally tally;
  for (const auto& s : seeds) {
    ExerciseImage(s.bytes, 0x1, tally);
    ASSERT_EQ(tally.loaded, tally.images) << "every undamaged seed loads";
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until && tally.failure.empty()) {
    for (int i = 0; i < 64 && tally.failure.empty(); ++i) {
      const auto& s = seeds[rng() % seeds.size()];
      ExerciseImage(Mutate(s, rng), static_cast<std::uint32_t>(rng()), tally);
    }
  }
  std::cout << "fuzz: seed " << seed << ", " << seconds << " s, " << tally.images << " images, "
            << tally.loaded << " loaded, " << tally.found << " exports found\n";
  EXPECT_EQ(tally.failure, "");
  // Mutations that never get past the header checks would exercise nothing deeper.
  EXPECT_GT(tally.loaded, tally.images / 100);
  EXPECT_GT(tally.found, 0u);
}

}  // namespace
}  // namespace corvina::testing
