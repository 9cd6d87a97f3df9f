// A program run by a test as a process of its own: what it reads on stdin given at its start,
// its stdout and stderr read as they come, a signal sent at a moment the test chooses, its exit
// status.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvina::testing {

class ChildProcess {
 public:
  struct Ending {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out, err;
  };

  // Starts `program` with `args`, its environment the test's with `env` set on top (a name with
  // an empty value is removed), `input` on its stdin and the end of input after it.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& input = {}) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    // A pipe holds far more than a test gives; the end of input follows at once. A child that
    // is gone already must not end the test with SIGPIPE.
    if (!input.empty()) {
      struct sigaction ignore {
      }, old{};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &old);
      [[maybe_unused]] const ssize_t written = ::write(in[1], input.data(), input.size());
      ::sigaction(SIGPIPE, &old, nullptr);
    }
    ::close(in[1]);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // Reads until stderr holds a text `found` accepts, or both pipes have ended, or `timeout`
  // has passed; true when it was found.
  bool AwaitErr(const std::function<bool(const std::string&)>& found,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!found(ending_.err)) {
      if (outFd_ < 0 && errFd_ < 0) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      ReadSome(static_cast<int>(left.count()));
    }
    return true;
  }
  void Signal(int signal) { ::kill(pid_, signal); }

  // Reads both pipes to their end and waits for the process (killed after `timeout`).
  Ending Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (outFd_ >= 0 || errFd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid_, SIGKILL);
        break;
      }
      ReadSome(static_cast<int>(left.count()));
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    ending_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending_;
  }

 private:
  void ReadSome(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      int& fd = i == 0 ? outFd_ : errFd_;
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      (i == 0 ? ending_.out : ending_.err).append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  Ending ending_;
};

}  // namespace corvina::testing
