// Writes a small seed corpus for each fuzzer, from the texts the ordinary tests use: the awkward
// queue rows of the package tests exported as a package, listing and share records pages shaped as
// the service sends them, the service's JSON answers, cookie texts with Set-Cookie lines, and the
// loader's valid images, whole and damaged.
//   corvina-fuzz-seeds <folder>   makes
//   <folder>/{data-package,listing,share-records,json,cookies,memlib}/seed-N
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "exchange/data_package.h"
#include "exchange/fixtures.h"
#include "memlib/load_fuzz.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& dir, const std::vector<std::string>& seeds) {
  fs::remove_all(dir);  // seeds of an older version go
  fs::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(dir / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
}

std::string Folder(const std::string& fsId, const std::string& name, const std::string& path) {
  return R"({"fs_id":)" + fsId + R"(,"size":0,"category":6,"isdir":1,"server_filename":")" + name +
         R"(","share":0,"path":")" + path +
         R"(","local_ctime":1700000000,"server_mtime":1700000001})";
}
std::string File(const std::string& fsId, const std::string& size, const std::string& name,
                 const std::string& path) {
  return R"({"fs_id":)" + fsId + R"(,"size":)" + size +
         R"(,"category":4,"isdir":0,"server_filename":")" + name + R"(","share":0,"path":")" +
         path + R"(","local_ctime":1700000000,"server_mtime":1})";
}
// The loader target's input: four bytes choosing the platform's behaviour, then the image.
std::string LoaderInput(std::uint32_t choices, const std::vector<std::uint8_t>& image) {
  std::string input(4, '\0');
  std::memcpy(input.data(), &choices, 4);
  return input.append(image.begin(), image.end());
}

std::string Body(const std::vector<std::string>& entries) {
  std::string body = R"({"errno":0,"guid_info":"","list":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) body += (i ? "," : "") + entries[i];
  return body + R"(],"request_id":8812,"guid":0})";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvina-fuzz-seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  using namespace corvina::exchange;

  const auto rows = testing::AwkwardRows(8);
  const std::string package = BuildDataPackage(rows, PackageSelection::kAll).bytes;
  Write(root / "data-package",
        {package, BuildDataPackage(testing::AwkwardRows(1), PackageSelection::kAll).bytes,
         "\xEF\xBB\xBF" + package, package.substr(0, package.size() / 2) + "\n" + package,
         "junk line\r\n" + package + "\r" + package});

  const std::string listing = Body({
      Folder("111", "a", R"(\/a)"),
      File("222", "3000000000", "report.pdf", R"(\/x\/y\/report.pdf)"),
      Folder("333", "b", R"(\/b)"),
      File("444", "0", "empty.txt", R"(\/empty.txt)"),
      File("555", "1536", R"(\u8d44\u6599 \"q\".txt)", R"(\/\u8d44\u6599\/q.txt)"),
  });
  Write(root / "listing", {listing, listing.substr(0, listing.size() - 40), Body({}),
                           R"({"errno":-6,"request_id":1})", "<html>sign in</html>"});

  const std::string record =
      R"({"shareId":4839201837465,"fsIds":[425706217394236],"shortlink":"https:\/\/pan.example\/s\/1AbC",)"
      R"("typicalPath":"\/\u8d44\u6599\/a.txt","passwd":"k0o9","ctime":1700000000,"expiredType":7,)"
      R"("expiredTime":1700604800,"status":0,"viewCount":0})";
  const std::string records =
      R"({"errno":0,"request_id":1,"list":[)" + record + "," +
      R"({"shareId":"17","fsIds":["5",6],"ctime":"1700000001","status":1})" + R"(],"nextpage":1})";
  using namespace std::string_literals;
  Write(root / "share-records",
        {records, records + "\0"s + R"({"errno":0,"list":[)" + record + R"(],"nextpage":0})",
         records + "\0"s + records, R"({"errno":132,"show_msg":"x"})",
         records.substr(0, records.size() / 2)});

  Write(
      root / "json",
      {"list[0].fs_id\n" + listing,
       "shorturl\n"
       R"({"errno":0,"link":"https:\/\/pan.example\/s\/1Ab","shorturl":"https:\/\/pan.example\/s\/1Ab","shareid":123456789012345678901})",
       "info.total\n"
       R"({"errno":0,"total":2199023255552,"used":1099511627776,"info":{"total":1.5e3,"x":[true,false,null]}})",
       "a['b c']\n"
       R"({"a":{"b c":"\ud83d\ude00 \u0000 x"}})",
       "[0]\n[[[[1,2,{\"k\":-0.0}]]]]"});

  // The parts are split at NUL bytes, hence the string literals with their full length.
  Write(root / "cookies",
        {"b=1; d=3\0a=1; b=2\0PANPSC=ab12; Path=/\nB=1; domain=.Example.COM\n"s,
         "flag; a=1;; b=2;\0flag=on; x=deleted\0 s = v ;SECURE; httponly ; path=/z \n"
         "__Host-a=1; Secure; Path=/\nt=a=b==; Path=/\np=1; Path=x\ne=1; Max-Age=0"s,
         "SID=1\0sid=2\0B=1; Domain=127.0.0.1\nB=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT"s});

  // Each valid image as it loads in the unit test (choices 1), then damaged copies of them with
  // other choices, from a fixed random seed so the corpus is the same on every run.
  const auto images = corvina::testing::MakeFuzzSeeds();
  std::vector<std::string> loader;
  for (const auto& image : images) loader.push_back(LoaderInput(0x1, image.bytes));
  std::mt19937 rng(20261213);
  for (int i = 0; i < 24; ++i) {
    const auto& image = images[rng() % images.size()];
    const auto choices = static_cast<std::uint32_t>(rng());
    loader.push_back(LoaderInput(choices, corvina::testing::Mutate(image, rng)));
  }
  Write(root / "memlib", loader);
  return 0;
}
