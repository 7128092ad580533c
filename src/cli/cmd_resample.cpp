// pixwell resample IN.ppm OUT.ppm WIDTH HEIGHT FILTER: resamples a binary PPM with one filter.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli/pw_commands.h"
#include "cli/pw_ppm.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_resample.h"

namespace {

// Gives back CmdFail's value, so each error path can report and return in one statement.
int Fail(const std::string& Message) { return CmdFail("resample", Message); }

}  // namespace

// The arguments start after the command name, so argv[0] is the input file. Sizes and filter are
// checked before any file is touched.
int CmdResample(int argc, char** argv) {
  if (argc != 5) return Fail("usage: pixwell resample IN.ppm OUT.ppm WIDTH HEIGHT FILTER");
  int width = 0, height = 0;
  if (!ParseIntArg(argv[2], width)) return Fail(std::string("bad WIDTH '") + argv[2] + "'");
  if (!ParseIntArg(argv[3], height)) return Fail(std::string("bad HEIGHT '") + argv[3] + "'");
  const auto filter = ResampleFilterFromName(argv[4]);
  if (!filter) return Fail(std::string("unknown FILTER '") + argv[4] + "' (e.g. rfLanczos3)");
  try {
    TPWBitmap bitmap;
    std::string error;
    if (!ReadPPM(argv[0], bitmap, &error)) return Fail(error);
    // The bitmap is resampled in place, and OUT.ppm is written only once that has succeeded. An
    // exception thrown on the way becomes an ordinary failure message below.
    bitmap.Resample(width, height, *filter, false, false);
    if (!WritePPM(argv[1], &bitmap, &error)) return Fail(error);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
