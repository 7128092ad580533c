// Running a subcommand of the tool inside the test process, its standard output captured.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pwtest {

// Runs Cmd with Args (the arguments after the subcommand's name); Out receives what it printed.
inline int RunCommand(int (*Cmd)(int, char**), std::vector<std::string> Args, std::string& Out) {
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  const int rc = Cmd(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  Out = ::testing::internal::GetCapturedStdout();
  return rc;
}

}  // namespace pwtest
