// pixwell thumb FILE OUT.ppm WIDTH HEIGHT [--shadow RADIUS OFFSET] [--enlarge] [--filter NAME]:
// one thumbnail made the way the folder worker makes it, unless an option changes that.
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
#include "thumbs/pw_helperfunctions.h"

namespace {

// Makes one thumbnail from four positional arguments plus options, prints its result and size,
// then writes it as an image file. Arguments are checked before any loading starts, and the first
// bad one ends the command. Usage errors, write errors and exceptions all leave through Fail,
// while a load that merely returns false gives status 1.
int Fail(const std::string& Message) { return CmdFail("thumb", Message); }

struct TThumbOptions {
  bool Shadow = false;
  int Radius = 8;
  int Offset = 4;
  bool Enlarge = false;
  TResampleFilter Filter = rfNone;
};

// Options after the four positional arguments; returns an error text or "".
std::string ParseOptions(int argc, char** argv, TThumbOptions& o) {
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--shadow") {
      // Both numbers must be present and parse before Shadow is set, so the default radius and
      // offset only ever accompany a false Shadow. With "--shadow" at index 4, argc must be at
      // least 7.
      if (i + 2 >= argc || !ParseIntArg(argv[i + 1], o.Radius) || !ParseIntArg(argv[i + 2], o.Offset))
        return "--shadow needs RADIUS and OFFSET";
      o.Shadow = true;
      i += 2;
    } else if (a == "--enlarge") {
      o.Enlarge = true;
    } else if (a == "--filter") {
      // A missing name and an unknown one both end as an empty optional, so they share one
      // message.
      const auto f = i + 1 < argc ? ResampleFilterFromName(argv[i + 1]) : std::nullopt;
      if (!f) return "--filter needs a filter name (e.g. rfLanczos3)";
      o.Filter = *f;
      ++i;
    } else {
      return "unknown option '" + a + "'";
    }
  }
  return "";
}

}  // namespace

int CmdThumb(int argc, char** argv) {
  if (argc < 4)
    return Fail("usage: pixwell thumb FILE OUT.ppm WIDTH HEIGHT [--shadow RADIUS OFFSET] "
                "[--enlarge] [--filter NAME]");
  int width = 0, height = 0;
  if (!ParseIntArg(argv[2], width)) return Fail(std::string("bad WIDTH '") + argv[2] + "'");
  if (!ParseIntArg(argv[3], height)) return Fail(std::string("bad HEIGHT '") + argv[3] + "'");
  TThumbOptions o;
  const std::string error = ParseOptions(argc, argv, o);
  if (!error.empty()) return Fail(error);
  try {
    TPWBitmap bitmap;
    const bool ok = LoadThumbnailFromFile(&bitmap, argv[0], width, height, o.Enlarge, false,
                                          o.Filter, true, clWhite, o.Shadow, o.Radius, o.Offset,
                                          clBlack, clWhite);
    std::printf("result=%s size=%dx%d\n", ok ? "true" : "false", bitmap.Width(), bitmap.Height());
    if (!StdoutWritten("thumb")) return 2;
    // Leaves after the result line but before the write, so a failed load does not touch the
    // output file.
    if (!ok) return 1;
    std::string werr;
    if (!WritePPM(argv[1], &bitmap, &werr)) return Fail(werr);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
