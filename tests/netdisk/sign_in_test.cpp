// The sign-in read from the home page: the two patterns, and the session reading the page
// itself with the cookies it holds (the command line's sign-in) against the simulated netdisk.
#include <gtest/gtest.h>

#include <memory>

#include "netdisk/netdisk.h"
#include "netdisk/sign_in.h"
#include "signed_in.h"
#include "sim/simulator.h"

namespace corvina::netdisk {
namespace {

TEST(SignInPatterns, TakeTokenAndAccountNameVerbatimFirstOccurrenceWins) {
  struct Case {
    const char* page;
    const char* token;
    const char* account;
  };
  const Case cases[] = {
      {R"(<script>var c={"bdstoken":"0f9e8d","is_vip":0};
typeof initPrefetch === 'function' && initPrefetch('a1b2', 'demo_user');</script>)",
       "0f9e8d", "demo_user"},
      // Backslashes and percent signs stay exactly as the page has them.
      {R"("bdstoken":"a\\b%2Fc","is_vip":1)", R"(a\\b%2Fc)", ""},
      // Two occurrences: the first wins, for both values.
      {R"("bdstoken":"first","is_vip":0 "bdstoken":"second","is_vip":0
typeof initPrefetch === 'function' && initPrefetch('x', '张三');
typeof initPrefetch === 'function' && initPrefetch('y', 'other');)",
       "first", "张三"},
      // Case does not matter to the patterns.
      {R"("BDSTOKEN":"up","IS_VIP":0)", "up", ""},
      // Signed-out page: nothing.
      {R"(<form action="/login"><input name="password"></form>)", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(FindSignInToken(c.page), c.token);
    EXPECT_EQ(FindAccountName(c.page), c.account);
  }
}

class HomePageSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.accountJson = R"({"account_name": "主页 账号", "tree": []})";
    sim_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    session_ = std::make_unique<Session>(Settings{sim_->host(), sim_->caFile()});
  }
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<Session> session_;
};

TEST_F(HomePageSignInTest, SignedInCookiesGiveTheTokenAndAccountAndSignTheSessionIn) {
  corvina::testing::SignInto(*sim_, session_->cookies());
  const HomePageSignIn read = SignInFromHomePage(*session_);
  ASSERT_TRUE(read.SignedIn()) << (read.failure ? static_cast<int>(read.failure->kind) : -1);
  EXPECT_EQ(read.bdstoken, sim_->bdstoken());
  EXPECT_EQ(read.account, "主页 账号");  // UTF-8 as the page has it
  EXPECT_EQ(session_->Bdstoken(), sim_->bdstoken());
  EXPECT_EQ(session_->Account(), "主页 账号");
  // The session works from here on: a call that needs the token is answered.
  const Reply quota = session_->Quota(nullptr);
  ASSERT_TRUE(quota.ok());
  EXPECT_FALSE(ServiceFailureOf(quota).has_value()) << quota.body;
}

TEST_F(HomePageSignInTest, CookiesOfNoSignInGiveNoTokenAndLeaveTheSessionSignedOut) {
  corvina::testing::SignInto(*sim_, session_->cookies());
  sim_->SignOutAll();  // the cookies name a session the service has forgotten
  const HomePageSignIn read = SignInFromHomePage(*session_);
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_FALSE(read.SignedIn());
  EXPECT_TRUE(read.bdstoken.empty());
  EXPECT_TRUE(session_->Bdstoken().empty());
}

TEST_F(HomePageSignInTest, AnUnreadablePageIsAFailureAndARedirectAwayIsNoSignIn) {
  corvina::testing::SignInto(*sim_, session_->cookies());
  sim_->SetFault(sim::SimCall::Home, sim::SimFault(sim::SimFault::Mode::Html502));
  HomePageSignIn read = SignInFromHomePage(*session_);
  ASSERT_TRUE(read.failure.has_value());
  EXPECT_EQ(read.failure->kind, Failure::Kind::HttpStatus);
  EXPECT_EQ(read.failure->number, 502);

  // The service sends a visitor who is not signed in to its sign-in host.
  ASSERT_GT(sim_->StartSecondServer(), 0);
  sim_->ClearFaults();
  sim_->SetRedirect(sim::SimCall::Home, sim_->SecondServerUrl("/login"));
  read = SignInFromHomePage(*session_);
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_FALSE(read.SignedIn());
  EXPECT_TRUE(session_->Bdstoken().empty());
}

// A page whose token is not of the token's form (here one that would add a field to every
// query) signs nothing in: the session keeps no token and the read says why.
TEST_F(HomePageSignInTest, ATokenOfAnotherFormIsNotTaken) {
  corvina::testing::SignInto(*sim_, session_->cookies());
  sim_->SetAnswer(sim::SimCall::Home,
                  R"(<script>var l={"bdstoken":"0123456789abcdef&bdstoken=EVIL","is_vip":0};)"
                  R"(typeof initPrefetch === 'function' && initPrefetch('a', 'someone');</script>)",
                  1);
  const HomePageSignIn read = SignInFromHomePage(*session_);
  EXPECT_FALSE(read.failure.has_value());
  EXPECT_TRUE(read.tokenMalformed);
  EXPECT_FALSE(read.SignedIn());
  EXPECT_TRUE(session_->Bdstoken().empty());
  EXPECT_TRUE(session_->Account().empty());
}

}  // namespace
}  // namespace corvina::netdisk
