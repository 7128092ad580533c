// Makes the creation of new threads (or a large allocation) fail for a while: no address space
// is left for a stack.
// For death-test children only (the limit is process-wide), and not under the sanitizers, whose
// shadow memory does not combine with address-space limits.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace pwtest {

// Lowers the address-space limit to what the process uses plus Room bytes, until freed.
class TAddressSpaceRoom {
public:
  explicit TAddressSpaceRoom(unsigned long Room) {
    getrlimit(RLIMIT_AS, &fOld);
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit low = fOld;
    low.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + Room;
    setrlimit(RLIMIT_AS, &low);
  }
  ~TAddressSpaceRoom() { setrlimit(RLIMIT_AS, &fOld); }
  TAddressSpaceRoom(const TAddressSpaceRoom&) = delete;
  TAddressSpaceRoom& operator=(const TAddressSpaceRoom&) = delete;

private:
  rlimit fOld{};
};

// No room for a new thread's stack: 2 MiB beyond what the process maps.
class TNoRoomForAThread : public TAddressSpaceRoom {
public:
  TNoRoomForAThread() : TAddressSpaceRoom(2ul << 20) {}
};

}  // namespace pwtest
