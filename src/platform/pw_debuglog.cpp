// The debug log on stderr, switched on by PIXWELL_DEBUG.
#include "platform/pw_debuglog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/pw_thread.h"

namespace {

bool EnvironmentAsksForLog() noexcept {
  const char* v = std::getenv("PIXWELL_DEBUG");
  return v != nullptr && v[0] != 0 && std::strcmp(v, "0") != 0;
}

std::atomic<bool>& LogOn() noexcept {
  static std::atomic<bool> on{EnvironmentAsksForLog()};
  return on;
}

int Clamp(size_t n) noexcept { return n > 65536 ? 65536 : static_cast<int>(n); }

}  // namespace

bool PWDebugLogEnabled() noexcept { return LogOn().load(std::memory_order_relaxed); }

void PWDebugLogReadEnvironment() noexcept {
  LogOn().store(EnvironmentAsksForLog(), std::memory_order_relaxed);
}

void PWDebugLog(std::string_view Component, std::string_view Reason) noexcept {
  if (!PWDebugLogEnabled()) return;
  // One stdio call per line: stdio locks the stream for each call, so lines stay whole.
  std::fprintf(stderr, "pixwell: %.*s: %.*s\n", Clamp(Component.size()), Component.data(),
               Clamp(Reason.size()), Reason.data());
}

std::string PWCaughtReason(std::string_view Component) noexcept {
  std::string reason;
  try {
    reason = ExceptionMessageOf(std::current_exception());
  } catch (const std::exception&) {  // no memory for the text
    PWDebugLog(Component, "(no memory left to describe the failure)");
    return reason;
  }
  PWDebugLog(Component, reason);
  return reason;
}

void PWKeepCaughtReason(std::string_view Component, std::string* Into) noexcept {
  std::string reason = PWCaughtReason(Component);
  if (Into && Into->empty()) Into->swap(reason);
}
