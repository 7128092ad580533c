// Makes the creation of new threads fail for a while: no address space is left for a stack.
// For death-test children only (the limit is process-wide), and not under the sanitizers, whose
// shadow memory does not combine with address-space limits.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace pwtest {

// Lowers the address-space limit to what the process uses plus 2 MiB, until freed.
class TNoRoomForAThread {
public:
  TNoRoomForAThread() {
    getrlimit(RLIMIT_AS, &fOld);
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit low = fOld;
    low.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (2ul << 20);
    setrlimit(RLIMIT_AS, &low);
  }
  ~TNoRoomForAThread() { setrlimit(RLIMIT_AS, &fOld); }
  TNoRoomForAThread(const TNoRoomForAThread&) = delete;
  TNoRoomForAThread& operator=(const TNoRoomForAThread&) = delete;

private:
  rlimit fOld{};
};

}  // namespace pwtest
