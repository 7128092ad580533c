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
#include "platform/pw_controls.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_thread.h"

namespace pwtest {

// Runs the message loop and the workers' steps until Done or TimeoutMs passes.
inline bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Application()->ProcessMessages();
    TThread::CheckSynchronize(2);
  }
  return true;
}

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

// Records every message box while it lives and answers it with Answer.
class TRecordedBoxes {
public:
  explicit TRecordedBoxes(int Answer = IDOK) {
    SetMessageBoxHook([this, Answer](const TMessageBoxRequest& R) {
      std::scoped_lock g(fLock);
      Requests.push_back(R);
      return Answer;
    });
  }
  ~TRecordedBoxes() { SetMessageBoxHook({}); }
  TRecordedBoxes(const TRecordedBoxes&) = delete;
  TRecordedBoxes& operator=(const TRecordedBoxes&) = delete;
  size_t Count() {
    std::scoped_lock g(fLock);
    return Requests.size();
  }
  std::vector<TMessageBoxRequest> Requests;

private:
  std::mutex fLock;
};

}  // namespace pwtest
