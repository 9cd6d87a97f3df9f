// libFuzzer entry for the library loader (built only with Clang). The first four bytes of an input
// choose the platform's behaviour (missing imports, refusing entry point, loading twice); the rest
// is the image. Half the mutations start from a valid image and damage its header fields and
// tables.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "load_fuzz.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

const std::vector<corvina::testing::FuzzSeed>& Seeds() {
  static const auto seeds = corvina::testing::MakeFuzzSeeds();
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t choices;
  std::memcpy(&choices, data, 4);
  corvina::testing::FuzzTally tally;
  corvina::testing::ExerciseImage(std::vector<std::uint8_t>(data + 4, data + size), choices, tally);
  if (!tally.failure.empty()) {
    std::fprintf(stderr, "memlib fuzz: %s\n", tally.failure.c_str());
    std::abort();
  }
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::mt19937 rng(seed);
  if (size >= 4 + 64 && rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const auto& seeds = Seeds();
  const auto image = corvina::testing::Mutate(seeds[rng() % seeds.size()], rng);
  if (maxSize < 4) return 0;
  const std::uint32_t choices = static_cast<std::uint32_t>(rng());
  std::memcpy(data, &choices, 4);
  const std::size_t n = std::min(image.size(), maxSize - 4);
  std::memcpy(data + 4, image.data(), n);
  return 4 + n;
}
