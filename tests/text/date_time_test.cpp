/*
 * Tests DateTimeText and ReadDateTimeText: the text is fixed-width digits with units down to the
 * second, it reads back to the whole second it names, and any text it could not have written is
 * refused.
 */
#include "text/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

namespace corvina {
namespace {

TEST(DateTimeText, IsTheDateAndTimeToTheSecondInTheProgramsForm) {
  const std::string text = DateTimeText(std::chrono::system_clock::now());
  EXPECT_TRUE(std::regex_match(
      text, std::regex("^[0-9]{4}年[0-9]{2}月[0-9]{2}日[0-9]{2}时[0-9]{2}分[0-9]{2}秒$")))
      << text;
  EXPECT_EQ(text.find_first_of("\\/:*?\"<>|"), std::string::npos);
}

TEST(DateTimeText, ReadsBackToTheSecondItNames) {
  using namespace std::chrono;
  // Floored because the round trip keeps only whole seconds, so it must compare equal.
  const auto now = floor<seconds>(system_clock::now());
  for (const auto moment : {now, now - hours(24 * 200), now + minutes(59) + seconds(59)}) {
    const auto back = ReadDateTimeText(DateTimeText(moment));
    ASSERT_TRUE(back.has_value()) << DateTimeText(moment);
    EXPECT_EQ(*back, moment) << DateTimeText(moment);
  }
  // Sub-second parts are not written, so they do not come back.
  EXPECT_EQ(ReadDateTimeText(DateTimeText(now + milliseconds(700))), now);
}

TEST(DateTimeText, RefusesWhatItNeverWrites) {
  // Each case breaks the written form in one way: a missing unit, a stray space, a one-digit
  // month, another layout, an impossible month, day or hour, or full-width digits.
  for (const char* text :
       {"", "2026年12月13日13时30分07", "2026年12月13日13时30分07秒 ",
        " 2026年12月13日13时30分07秒", "2026年2月13日13时30分07秒", "2026-12-13 13:30:07",
        "2026年13月13日13时30分07秒", "2026年02月30日13时30分07秒", "2026年12月13日24时30分07秒",
        "２０２６年12月13日13时30分07秒"}) {
    EXPECT_FALSE(ReadDateTimeText(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace corvina
