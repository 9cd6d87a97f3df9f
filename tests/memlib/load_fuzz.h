#pragma once

// A randomized run over damaged library images, shared by the unit test and the libFuzzer target.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corvina::testing {

struct FuzzSeed {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> fieldOffsets;  // header fields and table words worth overwriting
};

// Valid images of different shapes: exports, imports by name and ordinal, relocations, entry
// points.
std::vector<FuzzSeed> MakeFuzzSeeds();

// One damaged copy of a seed.
std::vector<std::uint8_t> Mutate(const FuzzSeed& seed, std::mt19937& rng);

struct FuzzTally {
  std::uint64_t images = 0, loaded = 0, found = 0;
  std::string failure;  // empty while every check held
};

// Loads one image with a recording platform whose blocks sit against guard pages, looks up exports,
// damages the mapping's export tables, loads over it and frees; checks that no block is lost or
// left behind.
void ExerciseImage(const std::vector<std::uint8_t>& image, std::uint32_t choices, FuzzTally& tally);

}  // namespace corvina::testing
