// The driver a fuzz target links instead of libFuzzer in an ordinary build: it feeds the target
// every file of the folders (or the files) named on the command line, once each, so the target
// is compiled and its properties are checked on every build and test run. A broken property
// aborts as under libFuzzer.
//   corvina-fuzz-<name> <seed folder> [folder or file...]
// The first folder must hold at least one input; the others (kept crash inputs) may be absent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A custom mutator may hand inputs back to libFuzzer's own mutation; a replay mutates nothing.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t*, std::size_t, std::size_t) {
  std::fprintf(stderr, "fuzz replay: LLVMFuzzerMutate called outside libFuzzer\n");
  std::abort();
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& where) {
  std::vector<fs::path> inputs;
  std::error_code error;
  if (fs::is_directory(where, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(where, error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
  } else if (fs::is_regular_file(where, error)) {
    inputs.push_back(where);
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder> [folder or file...]\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<fs::path> inputs = InputsOf(argv[i]);
    if (i == 1 && inputs.empty()) {
      std::fprintf(stderr, "fuzz replay: no seeds in %s\n", argv[i]);
      return 1;
    }
    for (const fs::path& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.c_str());
        return 1;
      }
      // A copy of exactly its size, so that a read past the end is one past a heap block.
      const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++replayed;
    }
    std::printf("%s: %zu inputs\n", argv[i], inputs.size());
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
