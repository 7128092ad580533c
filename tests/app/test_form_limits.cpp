// What the programs set up first: writes beyond the file-size limit and into a pipe without
// reader fail with their error. Each case runs in a child process of its own (the limits would
// hold the rest of the suite).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/pw_system.h"
#include "platform/temp_folder.h"

namespace {

// Ends the child: its folders go first (_exit runs no destructors).
[[noreturn]] void EndChild(int Code, std::initializer_list<const TempFolder*> Folders) {
  for (const TempFolder* f : Folders) {
    std::error_code ec;
    std::filesystem::remove_all(f->Path(), ec);
  }
  _exit(Code);
}

[[noreturn]] void SignalsChild() {
  IgnoreWriteLimitSignals();
  TempFolder dir;
  const std::string name = dir.Path() + "big";
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) EndChild(10, {&dir});
  rlimit low{};
  getrlimit(RLIMIT_FSIZE, &low);
  low.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &low);
  static char block[8192];
  errno = 0;
  const ssize_t wrote = write(fileno(f), block, sizeof block);
  const ssize_t again = write(fileno(f), block, sizeof block);
  const int sizeError = errno;
  std::fclose(f);
  if (wrote != 4096 || again != -1 || sizeError != EFBIG) EndChild(11, {&dir});

  int fds[2];
  if (pipe(fds) != 0) EndChild(12, {&dir});
  close(fds[0]);
  errno = 0;
  if (write(fds[1], block, 1) != -1 || errno != EPIPE) EndChild(13, {&dir});
  EndChild(0, {&dir});
}

}  // namespace

// What the programs set up first: a write beyond the file-size limit and a write into a pipe
// without reader fail with their error instead of ending the process.
TEST(ProgramSignals, WritesBeyondTheSizeLimitOrIntoAClosedPipeFailWithTheirError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SignalsChild(), ::testing::ExitedWithCode(0), "");
}
