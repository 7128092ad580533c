/*
 * Runs the built command line tool as a child process and checks its exit status and its text.
 * RunTool joins both streams into one string with a bar between them, so the position of a text
 * tells its stream. Clean help and version output therefore ends with the bar, and one-line errors
 * begin with it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "pw_version.h"

namespace {

struct TRun {
  // Stays -1 if the tool could not be started or did not exit normally.
  int Status = -1;
  std::string Out;  // standard output, then standard error
};

// Runs the built tool with Args, capturing stdout and stderr apart.
TRun RunTool(const std::string& Args) {
  // CTest runs the cases of this suite side by side: each process has its own file.
  static int calls = 0;
  const std::string err = testing::TempDir() + "pixwell_cli_stderr_" + std::to_string(getpid()) +
                          "_" + std::to_string(++calls) + ".txt";
  // Args goes through the shell unquoted, so spaces split it into separate arguments.
  const std::string cmd = std::string(PIXWELL_TOOL) + " " + Args + " 2>" + err;
  TRun r;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  // pclose waits for the child to end, so the stderr file is complete before it is opened below.
  const int st = pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.Out += "|";
  if (std::FILE* e = std::fopen(err.c_str(), "r")) {
    while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0) r.Out.append(buf.data(), n);
    std::fclose(e);
  }
  std::remove(err.c_str());
  return r;
}

}  // namespace

TEST(CliUsage, HelpAndVersionGoToStdoutWithStatusZero) {
  const TRun help = RunTool("--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.find("usage: pixwell"), 0u) << help.Out;
  for (const char* c : {"info", "resample", "thumb", "thumbs", "samples"})
    EXPECT_NE(help.Out.find(std::string("pixwell ") + c + " "), std::string::npos) << c;
  EXPECT_EQ(help.Out.back(), '|') << "nothing on stderr";

  const TRun version = RunTool("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, std::string("pixwell ") + PIXWELL_VERSION_STRING + "\n|");
}

TEST(CliUsage, SubcommandHelpPrintsItsUsageOnly) {
  // The folder does not exist, yet the status is 0: help wins before the arguments are used.
  const TRun r = RunTool("thumbs /nonexistent --help");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out.find("usage: pixwell thumbs FOLDER WIDTH HEIGHT"), 0u) << r.Out;
  EXPECT_EQ(r.Out.find("pixwell info"), std::string::npos);
}

TEST(CliUsage, UnknownCommandOrOptionIsOneLineWithStatusTwo) {
  const struct {
    const char* Args;
    const char* Line;
  } cases[] = {
      {"bogus", "|pixwell: unknown command 'bogus' (see 'pixwell --help')\n"},
      {"--bogus", "|pixwell: unknown option '--bogus' (see 'pixwell --help')\n"},
      {"thumbs . 10 10 --bogus", "|pixwell thumbs: unknown option '--bogus'\n"},
  };
  for (const auto& c : cases) {
    const TRun r = RunTool(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Args;
    EXPECT_EQ(r.Out, c.Line) << c.Args;
  }
  // Without arguments the usage text goes to stderr, as the bar before it shows.
  const TRun none = RunTool("");
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Out.find("|usage: pixwell"), std::string::npos);
}
