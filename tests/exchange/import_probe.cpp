// Writes a large data package of one kind into a folder and imports it, so that the import's
// peak memory can be measured from outside (getrusage of a parent, or /usr/bin/time -v).
// Usage: corvina-import-probe <folder> <newlines|random|records> <megabytes>
// Prints: rows=<n> skipped=<n> failure=<n> seconds=<s> peak_kib=<VmHWM>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "exchange/data_package.h"

using namespace corvina;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string kind = argv[2];
  const std::size_t bytes = std::strtoull(argv[3], nullptr, 10) << 20;
  const std::string path = std::string(argv[1]) + "/package-" + kind;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 2;
    std::string piece;
    std::mt19937_64 rng(42);
    std::size_t written = 0;
    std::size_t n = 0;
    while (written < bytes) {
      piece.clear();
      if (kind == "newlines") {
        piece.assign(1 << 20, '\n');
      } else if (kind == "random") {
        piece.resize(1 << 20);
        for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
          const std::uint64_t r = rng();
          for (int k = 0; k < 8; ++k) piece[i + k] = static_cast<char>(r >> (8 * k));
        }
      } else {
        // Records of a realistic size, about 200 bytes each.
        while (piece.size() < (1 << 20)) {
          ++n;
          piece +=
              "\xA1\xBE"
              "file-" +
              std::to_string(n) +
              ".mp4======user======1.5 MB======" + std::to_string(900000000000ull + n) +
              "======/some/folder/of/videos/file-" + std::to_string(n) +
              ".mp4======\xCE\xC4\xBC\xFE======\xB3\xC9\xB9\xA6======"
              "https://pan.example.com/s/1AbCdEfGhIjKlMnOp" +
              std::to_string(n) +
              "======ab12======2026-12-13 13:30:07======\xD3\xC0\xBE\xC3\xA1\xBF\r\n";
        }
      }
      written += std::fwrite(piece.data(), 1, piece.size(), f);
    }
    if (std::fclose(f) != 0) return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  exchange::PackageImport in = exchange::ImportDataPackageFile(path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(path.c_str());
  // The peak of this program alone (getrusage of a parent would also count the parent's
  // pages the child held between fork and exec).
  long peakKib = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peakKib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  std::printf("rows=%zu skipped=%zu failure=%d seconds=%.2f peak_kib=%ld\n", in.rows.size(),
              in.skippedLines, static_cast<int>(in.failure), seconds, peakKib);
  return 0;
}
