// corvina-netdisk-sim as its own process: the lines it prints, its options, its stop signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_client.h"

namespace corvina::sim {
namespace {

using testing::Client;

// The child's pid and the read end of its stdout pipe. pid stays -1 when the pipe could not be
// made, and is -1 when fork failed.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Runs the simulator binary with args, its stdout written into a pipe that the parent reads. In
// the child, _exit(127) reports a failed exec without running the parent's exit handlers.
Child Launch(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    static std::string exe = CORVINA_SIM_EXE;
    argv.push_back(exe.data());
    for (auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes its write end, so reads see end of file once the child has closed its
  // stdout.
  close(pipeFds[1]);
  return {pid, fdopen(pipeFds[0], "r")};
}

// One line without its newline, or "" at end of file. A line longer than the 4096-byte buffer
// comes back in pieces.
std::string ReadLine(FILE* file) {
  char buffer[4096];
  if (!std::fgets(buffer, sizeof buffer, file)) return {};
  std::string line = buffer;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The child's exit code, or -1 when it did not exit normally, for example when a signal killed it.
int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProcessTest, PrintsPortAndCaThenServesUntilTerminated) {
  const std::string account = ::testing::TempDir() + "/corvina-sim-account.json";
  std::ofstream(account) << R"({"account_name": "进程 账号", "tree": [{"name": "a.txt"}]})";
  Child child = Launch({"--account", account, "--auto-login"});
  ASSERT_GT(child.pid, 0);
  std::string portLine = ReadLine(child.out);
  std::string caLine = ReadLine(child.out);
  ASSERT_EQ(portLine.rfind("PORT=", 0), 0u) << portLine;
  ASSERT_EQ(caLine.rfind("CA=", 0), 0u) << caLine;
  // The port and the CA path follow the fixed "PORT=" and "CA=" prefixes.
  const std::string port = portLine.substr(5);
  const std::string caFile = caLine.substr(3);

  Client client(caFile);
  testing::Request home;
  home.url = "https://127.0.0.1:" + port + "/disk/home";
  home.cookieEngine = true;
  auto page = client.Send(home);
  EXPECT_EQ(page.code, CURLE_OK);
  EXPECT_NE(page.body.find("initPrefetch('"), std::string::npos);
  EXPECT_NE(page.body.find("', '进程 账号');"), std::string::npos);
  // The secrets stay on the wire: nothing more is printed.
  home.url = "http://127.0.0.1:" + port + "/api/list?dir=%2F";
  auto listing = client.Send(home);
  EXPECT_NE(listing.body.find("\"server_filename\":\"a.txt\""), std::string::npos);

  // SIGTERM stops the process: it exits with 0, prints nothing more, and removes its certificate
  // folder.
  kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child.pid), 0);
  EXPECT_EQ(ReadLine(child.out), "");
  std::fclose(child.out);
  EXPECT_NE(access(caFile.c_str(), F_OK), 0) << "the certificate folder is removed on exit";
  std::remove(account.c_str());
}

TEST(SimProcessTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "notaport"},
      {"--port", "70000"},
      {"--account", "/nonexistent/account.json"},
      {"--unknown"},
  };
  for (auto& args : cases) {
    Child child = Launch(args);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadLine(child.out), "") << args[0];
    std::fclose(child.out);
    // Each bad argument makes the process exit with 2 before it prints any line.
    EXPECT_EQ(WaitExit(child.pid), 2) << args[0];
  }
}

}  // namespace
}  // namespace corvina::sim
