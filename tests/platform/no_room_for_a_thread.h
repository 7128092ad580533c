// Makes the creation of new threads (or a large allocation) fail for a while: no address space
// is left for a stack.
// For death-test children only (the limit is process-wide), and not under the sanitizers, whose
// shadow memory does not combine with address-space limits.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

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

// Makes every further thread start fail for good, for Qt's threads as for ours, without limiting
// memory (so it combines with the sanitizers): the process limit of the real user becomes 0.
// Root is exempt from it, so a root process first takes "nobody" as its real user and drops the
// two capabilities that lift the limit, keeping its effective user (it still removes its own
// files). False when the limit does not bite.
inline bool NoMoreThreads() {
  if (getuid() == 0) {
    if (setresuid(65534, 0, 0) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) != 0) return false;
    for (int cap : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) caps[cap / 32].effective &= ~(1u << (cap % 32));
    if (syscall(SYS_capset, &header, caps) != 0) return false;
  }
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) return false;
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

}  // namespace pwtest
