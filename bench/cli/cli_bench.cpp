// How long `corvina-cli --help` takes as a whole process, from its start to its exit, without a
// display: what a script pays for every call of the command line before it does any work
// (loading Qt Core and the translations, reading the language). Target: under 50 ms (median).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace {

constexpr int kRuns = 30;
constexpr int kWarmups = 3;
constexpr double kTargetMs = 50;

// One run of `argv` with stdout and stderr thrown away; its wall time, or a negative number
// when it could not run or did not exit with 0.
double RunOnce(const std::vector<char*>& argv, char** env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = corvina::bench::Ms(std::chrono::steady_clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main() {
  // The environment of a headless machine: no display, no platform plugin named.
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
      continue;
    }
    kept.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string program = CORVINA_CLI_EXE, help = "--help";
  const std::vector<char*> argv = {program.data(), help.data(), nullptr};

  std::vector<double> times;
  for (int i = 0; i < kWarmups + kRuns; ++i) {
    const double ms = RunOnce(argv, env.data());
    if (ms < 0) {
      std::printf("corvina-cli --help did not run: MISS\n");
      return 1;
    }
    if (i >= kWarmups) times.push_back(ms);
  }
  const double median = corvina::bench::Median(times);
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  std::printf("corvina-cli --help, whole process, %d runs: median %.1f ms (min %.1f, max %.1f)\n",
              kRuns, median, *lo, *hi);
  const bool pass = median < kTargetMs;
  std::printf("target: median under %.0f ms: %s\n", kTargetMs, pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
