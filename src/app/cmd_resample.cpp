// pixwell resample IN.ppm OUT.ppm WIDTH HEIGHT FILTER: resamples a binary PPM with one filter.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/pw_commands.h"
#include "app/pw_ppm.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_resample.h"

namespace {

// Returns the exit status so that a caller can report and leave in one statement.
int Fail(const std::string& Message) {
  std::fprintf(stderr, "pixwell resample: %s\n", Message.c_str());
  return 2;
}

// WIDTH and HEIGHT follow Resample's rules, so 0 and negative values are meaningful.
bool ParseSize(const char* s, int& v) {
  // strtol sets errno on overflow but never clears it, so an older ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long r = std::strtol(s, &end, 10);
  // Refuses text without digits, trailing characters as in "12px", and values outside int:
  // 3000000000 fits a 64-bit long but not v. On failure v keeps its value.
  if (end == s || *end != 0 || errno == ERANGE || r < INT_MIN || r > INT_MAX) return false;
  v = static_cast<int>(r);
  return true;
}

}  // namespace

int CmdResample(int argc, char** argv) {
  if (argc != 5) return Fail("usage: pixwell resample IN.ppm OUT.ppm WIDTH HEIGHT FILTER");
  int width = 0, height = 0;
  if (!ParseSize(argv[2], width)) return Fail(std::string("bad WIDTH '") + argv[2] + "'");
  if (!ParseSize(argv[3], height)) return Fail(std::string("bad HEIGHT '") + argv[3] + "'");
  const auto filter = ResampleFilterFromName(argv[4]);
  if (!filter) return Fail(std::string("unknown FILTER '") + argv[4] + "' (e.g. rfLanczos3)");
  try {
    TPWBitmap bitmap;
    std::string error;
    if (!ReadPPM(argv[0], bitmap, &error)) return Fail(error);
    bitmap.Resample(width, height, *filter, false, false);
    if (!WritePPM(argv[1], &bitmap, &error)) return Fail(error);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
