// pixwell thumbs FOLDER WIDTH HEIGHT [--jobs N] [--baseline]: the folder worker's job without a
// window, its files decoded N at once (default: the process-wide decode thread setting) and
// reported in list order, or (--baseline) its lower bound with plain libjpeg on one thread. One
// line per listed file and a summary line, the same for every job count and for the baseline,
// so their times can be compared. files= counts the lines printed (names that are no longer
// files are left out). The job stops at the first line that standard output does not take (a
// reader that quit, a full disk), and a folder that cannot be listed is an error, not an empty
// folder.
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
#include "text/pw_helpers.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_registry.h"
#include "platform/pw_classes.h"
#include "platform/pw_system.h"
#include "platform/pw_threadpool.h"
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbpipeline.h"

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
// False when standard output did not take the line: the job is to stop there.
bool Report(const std::string& Name, bool Ok, int W, int H, TThumbsTotals& t) {
  if (!Ok) W = H = 0;
  std::printf("%s\t%s\t%dx%d\n", EscapeLineText(BaseName(Name)).c_str(), Ok ? "ok" : "fail", W, H);
  ++t.Files;
  if (Ok) {
    ++t.Ok;
    t.Pixels += int64_t(W) * H;
  }
  return StdoutWritten("thumbs");
}

// The pipeline decodes at most as many files at once as the shared pool has threads (one per
// processor the process may use); a larger --jobs is told, so a measurement does not claim
// what it did not run. The lines on standard output stay the same for every count.
void NoteJobsAbovePool(int Jobs) {
  const int pool = TPWThreadPool::Global().ThreadCount();
  if (Jobs <= pool) return;
  std::fprintf(stderr,
               "pixwell thumbs: --jobs %d runs %d at once: the thread pool has %d threads (one "
               "per processor the process may use)\n",
               Jobs, pool, pool);
}

struct TThumbsOptions {
  std::string Folder;
  int Width = 0, Height = 0;
  int Jobs = 0;  // 0: the setting
  bool Baseline = false;
};

const char kUsage[] = "usage: pixwell thumbs FOLDER WIDTH HEIGHT [--jobs N] [--baseline]";

// Empty when the arguments are good, else what is wrong with them.
std::string ParseThumbsArgs(int argc, char** argv, TThumbsOptions& o) {
  if (argc < 3) return kUsage;
  o.Folder = argv[0];
  if (!ParseIntArg(argv[1], o.Width)) return std::string("bad WIDTH '") + argv[1] + "'";
  if (!ParseIntArg(argv[2], o.Height)) return std::string("bad HEIGHT '") + argv[2] + "'";
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--baseline") {
      o.Baseline = true;
    } else if (a == "--jobs") {
      if (i + 1 >= argc) return kUsage;
      ++i;
      if (!ParseIntArg(argv[i], o.Jobs) || o.Jobs < 1)
        return std::string("bad job count '") + argv[i] + "'";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  return "";
}

// The folder worker's skips and thumbnails through the decode pipeline, in list order.
bool LibraryThumbs(const TStringList& List, const TThumbsOptions& o, TThumbsTotals& Totals) {
  TPWThumbnailArgs args;
  args.MaxWidth = o.Width;
  args.MaxHeight = o.Height;
  TPWThumbnailPipeline pipeline(List, args, o.Jobs);
  while (const TPWPipelineThumbnail* t = pipeline.Next()) {
    if (t->Outcome == ptoSkipped) continue;
    // Leaving frees the pipeline, which drops the files not started yet.
    if (!Report(t->FileName, t->Outcome == ptoLoaded, t->Bitmap->Width(), t->Bitmap->Height(), Totals))
      return false;
  }
  return true;
}

bool BaselineThumbs(const TStringList& List, const TThumbsOptions& o, TThumbsTotals& Totals) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < List.Count(); ++i) {
    const std::string name = List[i];
    if (!FileExistsStrict(name) || !IsKnownFileFormat(name, false)) continue;
    int w = 0, h = 0;
    const bool ok = BaselineThumbnail(name, o.Width, o.Height, pixels, w, h);
    if (!Report(name, ok, w, h, Totals)) return false;
  }
  return true;
}

}  // namespace

int CmdThumbs(int argc, char** argv) {
  TThumbsOptions o;
  const std::string error = ParseThumbsArgs(argc, argv, o);
  if (!error.empty()) return Fail(error);
  // The window refuses a folder that is not there before it starts a worker; so does this.
  if (!DirectoryExists(o.Folder))
    return Fail("The folder does not exist.  Select a folder and try again.");
  try {
    const auto start = std::chrono::steady_clock::now();
    TStringList list;
    std::string unreadable;
    ListImageFiles(o.Folder + "/" + "*.jpg", list, &unreadable);
    if (!unreadable.empty()) {
      std::fprintf(stderr, "pixwell thumbs: cannot read the folder %s: %s\n", o.Folder.c_str(),
                   unreadable.c_str());
      return 1;
    }
    if (!o.Baseline) NoteJobsAbovePool(o.Jobs);
    TThumbsTotals totals;
    const bool written =
        o.Baseline ? BaselineThumbs(list, o, totals) : LibraryThumbs(list, o, totals);
    if (!written) return 2;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files=%d ok=%d pixels=%lld seconds=%.3f\n", totals.Files, totals.Ok,
                static_cast<long long>(totals.Pixels), seconds);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
