/*
 * Turns SIGINT and SIGTERM into events the main thread can wait for. With the signals blocked, a
 * signalfd receives them, and Waiter polls it beside an eventfd that other threads bump through
 * Wake. Both waits check the signal first.
 */
#include "cli/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvina::cli {
namespace {

sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void UnblockStopSignals() {
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

Waiter::Waiter() {
  const sigset_t stops = StopSignals();
  // A signalfd only receives these signals while they stay blocked, so BlockStopSignals must have
  // run first; a failed call leaves -1, which Ready reports.
  signals_ = ::signalfd(-1, &stops, SFD_CLOEXEC);
  news_ = ::eventfd(0, EFD_CLOEXEC);
}

Waiter::~Waiter() {
  if (signals_ >= 0) ::close(signals_);
  if (news_ >= 0) ::close(news_);
}

void Waiter::Wake() {
  const std::uint64_t one = 1;
  while (::write(news_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Waiter::Wait() {
  pollfd fds[2] = {{signals_, POLLIN, 0}, {news_, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return true;  // nothing can be waited on any more: stop
  }
  // When both are ready the signal wins and the news stays counted, so the next Wait returns false
  // at once.
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info;
    [[maybe_unused]] const ssize_t n = ::read(signals_, &info, sizeof info);
    return true;
  }
  std::uint64_t count = 0;
  // Reading resets the eventfd counter to zero, so several Wake calls before this read end a
  // single Wait.
  [[maybe_unused]] const ssize_t n = ::read(news_, &count, sizeof count);
  return false;
}

bool Waiter::WaitReadable(int fd) {
  pollfd fds[2] = {{signals_, POLLIN, 0}, {fd, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return true;
  }
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info;
    [[maybe_unused]] const ssize_t n = ::read(signals_, &info, sizeof info);
    return true;
  }
  return false;
}

}  // namespace corvina::cli
