// pixwell thumbs FOLDER WIDTH HEIGHT [--baseline]: the folder worker's job without a window, on
// one thread, or (--baseline) its lower bound with plain libjpeg. One line per listed file and
// a summary line, the same for both, so their times can be compared. files= counts the lines
// printed (names that are no longer files are left out).
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/pw_baseline.h"
#include "cli/pw_commands.h"
#include "app/pw_helpers.h"
#include "bitmap/pw_bitmap.h"
#include "io/pw_registry.h"
#include "platform/pw_classes.h"
#include "platform/pw_system.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

int Fail(const std::string& Message) { return CmdFail("thumbs", Message); }

std::string BaseName(const std::string& Path) {
  const size_t p = Path.find_last_of('/');
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

struct TThumbsTotals {
  int Files = 0, Ok = 0;
  int64_t Pixels = 0;
};

// One line per file; a failed file has no size (the work bitmap still holds the last one).
void Report(const std::string& Name, bool Ok, int W, int H, TThumbsTotals& t) {
  if (!Ok) W = H = 0;
  std::printf("%s\t%s\t%dx%d\n", EscapeLineText(BaseName(Name)).c_str(), Ok ? "ok" : "fail", W, H);
  ++t.Files;
  if (Ok) {
    ++t.Ok;
    t.Pixels += int64_t(W) * H;
  }
}

}  // namespace

int CmdThumbs(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Fail("usage: pixwell thumbs FOLDER WIDTH HEIGHT [--baseline]");
  int width = 0, height = 0;
  if (!ParseIntArg(argv[1], width)) return Fail(std::string("bad WIDTH '") + argv[1] + "'");
  if (!ParseIntArg(argv[2], height)) return Fail(std::string("bad HEIGHT '") + argv[2] + "'");
  const bool baseline = argc == 4 && std::string(argv[3]) == "--baseline";
  if (argc == 4 && !baseline) return Fail(std::string("unknown option '") + argv[3] + "'");
  // The window refuses a folder that is not there before it starts a worker; so does this.
  if (!DirectoryExists(argv[0]))
    return Fail("The folder does not exist.  Select a folder and try again.");
  try {
    const auto start = std::chrono::steady_clock::now();
    TStringList list;
    const int count = ListImageFiles(std::string(argv[0]) + "/" + "*.jpg", list);
    TThumbsTotals totals;
    TPWBitmap bitmap;  // one work bitmap for every file, as the worker has
    std::vector<uint8_t> pixels;
    for (int i = 0; i < count; ++i) {
      const std::string name = list[i];
      if (!FileExistsStrict(name) || !IsKnownFileFormat(name, false)) continue;
      int w = 0, h = 0;
      bool ok;
      if (baseline) {
        ok = BaselineThumbnail(name, width, height, pixels, w, h);
      } else {
        ok = LoadThumbnailFromFile(&bitmap, name, width, height, false, false, rfNone, true,
                                   clWhite, false, 8, 4, clBlack, clWhite);
        w = bitmap.Width();
        h = bitmap.Height();
      }
      Report(name, ok, w, h, totals);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files=%d ok=%d pixels=%lld seconds=%.3f\n", totals.Files, totals.Ok,
                static_cast<long long>(totals.Pixels), seconds);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
