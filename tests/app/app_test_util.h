// Helpers of the window tests: pumping the message loop, answering message boxes.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <mutex>
#include <vector>

#include "common/pw_gui_environment.h"
#include "common/pw_platform_test_util.h"
#include "platform/pw_controls.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_thread.h"

namespace pwtest {

// Open files of this process whose name shows a strip store ("ILIST...", "ICACHE..."), deleted
// from the folder or not.
inline int OpenStripStoreFiles() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    if (target.find("/ILIST") != std::string::npos || target.find("/ICACHE") != std::string::npos)
      ++n;
  }
  return n;
}

// Bytes of this process's open files whose name holds Prefix ("/ILIST", "/ICACHE").
inline int64_t StripStoreFileBytes(const std::string& Prefix) {
  int64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
    struct stat st {};
    if (target.find(Prefix) != std::string::npos && ::stat(e.path().c_str(), &st) == 0)
      bytes += st.st_size;
  }
  return bytes;
}

}  // namespace pwtest
