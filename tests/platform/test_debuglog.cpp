// The debug log: off unless PIXWELL_DEBUG asks for it, one line per record on stderr, and the
// text of a caught exception for handlers that must not let it out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pw_debuglog.h"
#include "platform/pw_types.h"

namespace {

// Sets PIXWELL_DEBUG (nullptr: removes it) and makes the log read it again.
void SetLogVariable(const char* Value) {
  if (Value) setenv("PIXWELL_DEBUG", Value, 1);
  else unsetenv("PIXWELL_DEBUG");
  PWDebugLogReadEnvironment();
}

// What a child process writes on stderr: a caught exception object, a caught value that is no
// exception, then a closing mark. Exits 2 when a caught reason is not the thrown one.
[[noreturn]] void LogTwoFailures() {
  std::string first, second;
  try {
    throw EStreamError("disk read failed");
  } catch (...) {
    first = PWCaughtReason("TPWTest");
  }
  try {
    throw 42;
  } catch (...) {
    second = PWCaughtReason("TPWTest");
  }
  std::fputs("end\n", stderr);
  _exit(first == "disk read failed" && second == "int" ? 0 : 2);
}

}  // namespace

TEST(DebugLogDeathTest, WritesOnlyWhenTheVariableAsksForIt) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct TCase {
    const char* Value;  // nullptr: not set
    bool On;
  };
  const TCase cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const TCase& c : cases) {
    const char* expected = c.On ? "^pixwell: TPWTest: disk read failed\npixwell: TPWTest: int\nend\n$"
                                : "^end\n$";
    EXPECT_EXIT(
        {
          SetLogVariable(c.Value);
          LogTwoFailures();
        },
        testing::ExitedWithCode(0), expected)
        << (c.Value ? c.Value : "(not set)");
  }
}

// A program started with the variable set logs from its first record on, without being told
// to read the environment.
TEST(DebugLogDeathTest, TheVariableIsReadAtTheFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("PIXWELL_DEBUG", "1", 1);
  EXPECT_EXIT(
      {
        PWDebugLog("TPWTest", "first record");
        _exit(PWDebugLogEnabled() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "pixwell: TPWTest: first record\n");
  unsetenv("PIXWELL_DEBUG");
}
