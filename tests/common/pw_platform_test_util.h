// Helpers for tests of the platform's message loop, workers and message boxes.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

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
