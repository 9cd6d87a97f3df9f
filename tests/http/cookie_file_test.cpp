// Cookie files in the Netscape format: what a line gives, which lines are refused, and who
// may read the file before it is read at all.
#include "http/cookie_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "temp_folder.h"

namespace corvina {
namespace {

constexpr std::time_t kNow = 1'800'000'000;

TEST(CookieFile, ReadsCookieLinesAndSkipsCommentsBlanksAndExpiredCookies) {
  const std::string text =
      "# Netscape HTTP Cookie File\n"
      "# https://curl.se/docs/http-cookies.html\n"
      "\n"
      ".pan.example.com\tTRUE\t/\tTRUE\t0\tBDUSS\tsecret-1\n"  // session cookie
      "#HttpOnly_pan.example.com\tFALSE\t/disk\tFALSE\t1900000000\tSTOKEN\ts2\r\n"  // CRLF
      "pan.example.com\tFALSE\t/\tFALSE\t1700000000\tOLD\tgone\n"                   // expired
      "pan.example.com\tTRUE\t\tFALSE\t0\tEMPTY\t\n"  // empty value, no path
      "   \t \n";
  const CookieFileRead read = ParseCookieFile(text, kNow);
  ASSERT_EQ(read.problem, CookieFileRead::Problem::None);
  EXPECT_EQ(read.expired, 1);
  ASSERT_EQ(read.cookies.size(), 3u);
  const Cookie& bduss = read.cookies[0];
  EXPECT_EQ(bduss.name, "BDUSS");
  EXPECT_EQ(bduss.value, "secret-1");
  EXPECT_EQ(bduss.domain, ".pan.example.com");  // sub-domains match: a domain cookie
  EXPECT_EQ(bduss.path, "/");
  EXPECT_TRUE(bduss.secure);
  EXPECT_FALSE(bduss.httpOnly);
  const Cookie& stoken = read.cookies[1];
  EXPECT_EQ(stoken.domain, "pan.example.com");  // host-only
  EXPECT_EQ(stoken.path, "/disk");
  EXPECT_EQ(stoken.value, "s2");  // the CR of a CRLF line is not part of the value
  EXPECT_TRUE(stoken.httpOnly);
  EXPECT_FALSE(stoken.secure);
  EXPECT_EQ(read.cookies[2].domain, ".pan.example.com");
  EXPECT_EQ(read.cookies[2].path, "/");
  EXPECT_EQ(read.cookies[2].value, "");
}

TEST(CookieFile, AMalformedLineRefusesTheFileAndIsNamedByItsNumberOnly) {
  struct Case {
    const char* what;
    std::string line;
  };
  const Case cases[] = {
      {"six fields", "h\tFALSE\t/\tFALSE\t0\tname"},
      {"eight fields", "h\tFALSE\t/\tFALSE\t0\tname\tvalue\textra"},
      {"blanks instead of tabs", "h FALSE / FALSE 0 name value"},
      {"flag not TRUE or FALSE", "h\tyes\t/\tFALSE\t0\tname\tvalue"},
      {"secure not TRUE or FALSE", "h\tFALSE\t/\ttrue\t0\tname\tvalue"},
      {"expiry not a number", "h\tFALSE\t/\tFALSE\tsoon\tname\tvalue"},
      {"expiry with trailing text", "h\tFALSE\t/\tFALSE\t12x\tname\tvalue"},
      {"no domain", "\tFALSE\t/\tFALSE\t0\tname\tvalue"},
      {"a lone dot as domain", ".\tTRUE\t/\tFALSE\t0\tname\tvalue"},
      {"no name", "h\tFALSE\t/\tFALSE\t0\t\tvalue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CookieFileRead read =
        ParseCookieFile("# comment\nh\tFALSE\t/\tFALSE\t0\tok\t1\n" + c.line + "\n", kNow);
    EXPECT_EQ(read.problem, CookieFileRead::Problem::Malformed);
    EXPECT_EQ(read.line, 3);
    EXPECT_TRUE(read.cookies.empty());  // nothing of a refused file is used
  }
}

class CookieFileOnDisk : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& text, mode_t mode) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream(path) << text;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  testing::TempFolder dir{"corvina-cookie-file"};
  const std::string line = "h\tFALSE\t/\tTRUE\t0\tBDUSS\tv\n";
};

TEST_F(CookieFileOnDisk, OnlyAPrivateRegularFileOfTheUserIsRead) {
  struct Case {
    mode_t mode;
    CookieFileRead::Problem problem;
  };
  const Case cases[] = {
      {0600, CookieFileRead::Problem::None},
      {0400, CookieFileRead::Problem::None},
      {0644, CookieFileRead::Problem::NotPrivate},
      {0640, CookieFileRead::Problem::NotPrivate},
      {0604, CookieFileRead::Problem::NotPrivate},
      {0620, CookieFileRead::Problem::NotPrivate},  // writable by the group: not the user's alone
      {0601, CookieFileRead::Problem::NotPrivate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const CookieFileRead read = ReadCookieFile(Write("cookies.txt", line, c.mode), kNow);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_EQ(read.cookies.size(), c.problem == CookieFileRead::Problem::None ? 1u : 0u);
  }
  EXPECT_EQ(ReadCookieFile(dir.path() / "missing.txt", kNow).problem,
            CookieFileRead::Problem::Unreadable);
  EXPECT_EQ(ReadCookieFile(dir.path(), kNow).problem, CookieFileRead::Problem::NotRegularFile);
  const std::filesystem::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadCookieFile(fifo, kNow).problem, CookieFileRead::Problem::NotRegularFile);
  // A link to a private file reads that file; the checks look at what was opened.
  const std::filesystem::path target = Write("target.txt", line, 0600);
  std::filesystem::create_symlink(target, dir.path() / "link.txt");
  EXPECT_EQ(ReadCookieFile(dir.path() / "link.txt", kNow).cookies.size(), 1u);
  // Another user's file, private to that user: only root can give a file away.
  if (::geteuid() == 0) {
    const std::filesystem::path theirs = Write("theirs.txt", line, 0600);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReadCookieFile(theirs, kNow).problem, CookieFileRead::Problem::NotOwned);
  }
}

TEST_F(CookieFileOnDisk, AFileLongerThanTheLimitIsNotRead) {
  std::string text(kMaxCookieFileBytes, '#');
  text += "\n";
  EXPECT_EQ(ReadCookieFile(Write("big.txt", text, 0600), kNow).problem,
            CookieFileRead::Problem::TooLarge);
}

}  // namespace
}  // namespace corvina
