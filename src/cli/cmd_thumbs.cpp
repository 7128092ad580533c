// pixwell thumbs FOLDER WIDTH HEIGHT [--jobs N] [--baseline] [--cache | --shared-cache]
// [--files-from FILE] [--json]: the folder worker's job without a window, its files decoded N at once (default: the process-wide
// decode thread setting) and reported in list order, or (--baseline) its lower bound with plain
// libjpeg on one thread. One line per listed file and a summary line, the same for every job
// count and for the baseline, so their times can be compared. files= counts the lines printed
// (names that are no longer files are left out of a folder's list). The job stops at the first
// line that standard output does not take (a reader that quit, a full disk), and a folder that
// cannot be listed is an error, not an empty folder.
//
// --files-from takes the files from a list (one path a line, "-" standard input) instead of the
// folder, for a driver that cuts an archive into batches: every listed path gets a line, the
// ones that are not readable photos a failed one with the reason. --json prints each line as a
// JSON object (the path as given, status, size, reason) and the summary as a last one, so such a
// driver reads the results without parsing text.
//
// --cache goes through the desktop's thumbnail cache (the tier that covers the box): a photo
// with a current thumbnail is "cached" and not decoded, the others are decoded and their
// thumbnails written ("ok") or their failures recorded ("fail", not retried until the photo
// changes). --shared-cache reads and writes the shared repository beside the photos instead.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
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
#include "thumbs/pw_thumbcache.h"
#include "thumbs/pw_thumbpipeline.h"

namespace {

int Fail(const std::string& Message) { return CmdFail("thumbs", Message); }

std::string BaseName(const std::string& Path) {
  const size_t p = Path.find_last_of('/');
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

struct TThumbsOptions {
  std::string Folder;
  int Width = 0, Height = 0;
  int Jobs = 0;  // 0: the setting
  bool Baseline = false;
  std::string FilesFrom;  // empty: list Folder
  bool Json = false;
  bool Cache = false;
  TPWThumbnailCacheMode CacheMode = ptcPersonal;
};

struct TThumbsTotals {
  int Files = 0, Ok = 0, Cached = 0, Failed = 0;
  int64_t Pixels = 0;
};

// What one line reports.
struct TThumbLine {
  std::string Name;  // the listed path
  bool Ok = false;
  bool Cached = false;  // a current thumbnail of the cache, not decoded
  int Width = 0, Height = 0;
  std::string Reason;  // why it failed
};

// The bytes of a UTF-8 sequence starting at s[i] when it is well formed (shortest form, no
// surrogates, at most U+10FFFF), else 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// A JSON string. File names are bytes, not always UTF-8: a byte that is not part of a
// well-formed sequence becomes the lone surrogate U+DC00 + byte, the form Python's file-name
// decoding (surrogateescape) gives it, so os.fsencode() of the parsed name is the path again.
std::string JsonString(const std::string& Text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    const size_t n = Utf8SequenceLength(Text, i);
    if (n == 0) {
      out += "\\udc";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.append(Text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// One line per file; a failed file has no size (the work bitmap still holds the last one).
// False when standard output did not take the line: the job is to stop there.
bool Report(const TThumbsOptions& o, TThumbLine Line, TThumbsTotals& t) {
  if (!Line.Ok) Line.Width = Line.Height = 0;
  const char* status = !Line.Ok ? "fail" : Line.Cached ? "cached" : "ok";
  if (o.Json) {
    std::printf("{\"file\": %s, \"status\": \"%s\", \"width\": %d, \"height\": %d, \"reason\": %s}\n",
                JsonString(Line.Name).c_str(), status, Line.Width, Line.Height,
                JsonString(Line.Ok ? std::string() : Line.Reason).c_str());
  } else {
    // A folder's files are told apart by their names; a list's may come from many folders.
    const std::string shown = o.FilesFrom.empty() ? BaseName(Line.Name) : Line.Name;
    std::printf("%s\t%s\t%dx%d\n", EscapeLineText(shown).c_str(), status, Line.Width,
                Line.Height);
  }
  ++t.Files;
  if (Line.Ok) {
    ++(Line.Cached ? t.Cached : t.Ok);
    t.Pixels += int64_t(Line.Width) * Line.Height;
  } else {
    ++t.Failed;
  }
  return StdoutWritten("thumbs");
}

void PrintSummary(const TThumbsOptions& o, const TThumbsTotals& t, double Seconds) {
  if (o.Json)
    std::printf("{\"summary\": true, \"files\": %d, \"ok\": %d, \"cached\": %d, \"failed\": %d, "
                "\"seconds\": %.3f}\n",
                t.Files, t.Ok, t.Cached, t.Failed, Seconds);
  else if (o.Cache)
    std::printf("files=%d ok=%d cached=%d pixels=%lld seconds=%.3f\n", t.Files, t.Ok, t.Cached,
                static_cast<long long>(t.Pixels), Seconds);
  else
    std::printf("files=%d ok=%d pixels=%lld seconds=%.3f\n", t.Files, t.Ok,
                static_cast<long long>(t.Pixels), Seconds);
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

const char kUsage[] =
    "usage: pixwell thumbs FOLDER WIDTH HEIGHT [--jobs N] [--baseline] [--cache | "
    "--shared-cache] [--files-from FILE] [--json]";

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
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "--cache" || a == "--shared-cache") {
      const TPWThumbnailCacheMode mode = a == "--cache" ? ptcPersonal : ptcShared;
      if (o.Cache && o.CacheMode != mode) return "--cache and --shared-cache exclude each other";
      o.Cache = true;
      o.CacheMode = mode;
    } else if (a == "--jobs") {
      if (i + 1 >= argc) return kUsage;
      ++i;
      if (!ParseIntArg(argv[i], o.Jobs) || o.Jobs < 1)
        return std::string("bad job count '") + argv[i] + "'";
    } else if (a == "--files-from") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return kUsage;
      o.FilesFrom = argv[++i];
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (o.Baseline && o.Cache) return "--baseline decodes every file: it takes no cache";
  return "";
}

// The paths of a list, one a line (a carriage return before the line feed and empty lines are
// dropped). False, with the reason, when the list cannot be read to its end.
bool ReadFileList(const std::string& Source, std::vector<std::string>& Names,
                  std::string& Reason) {
  std::FILE* f = Source == "-" ? stdin : std::fopen(Source.c_str(), "rb");
  if (!f) {
    Reason = std::strerror(errno);
    return false;
  }
  std::string line;
  int c;
  const auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Names.push_back(line);
    line.clear();
  };
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n')
      take();
    else
      line += static_cast<char>(c);
  }
  take();
  const bool ok = !std::ferror(f);
  if (!ok) Reason = std::strerror(errno);
  if (f != stdin) std::fclose(f);
  return ok;
}

// Why a name of the list is not decoded, or empty when it is to be.
std::string NotAPhotoReason(const std::string& Name) {
  if (!FileExistsStrict(Name)) return "File not found: " + Name;
  if (!IsKnownFileFormat(Name, false)) return "Unknown file format: " + Name;
  return "";
}

// The folder worker's skips and thumbnails through the decode pipeline, in list order. A
// folder's names that are no longer photos are left out; a list's are reported as failed.
bool LibraryThumbs(std::vector<std::string> Names, const TThumbsOptions& o,
                   TThumbsTotals& Totals) {
  TPWThumbnailArgs args;
  args.MaxWidth = o.Width;
  args.MaxHeight = o.Height;
  std::unique_ptr<TPWThumbnailCache> cache;
  if (o.Cache) {
    cache = std::make_unique<TPWThumbnailCache>();
    cache->SetMode(o.CacheMode);
    args.Cache = cache.get();
  }
  TPWThumbnailPipeline pipeline(std::move(Names), args, o.Jobs);
  bool toldNotStored = false;
  while (const TPWPipelineThumbnail* t = pipeline.Next()) {
    if (t->Outcome == ptoSkipped && o.FilesFrom.empty()) continue;
    TThumbLine line{t->FileName, t->Outcome == ptoLoaded, t->CacheOutcome == pclHit,
                    t->Bitmap->Width(), t->Bitmap->Height(), t->FailureReason};
    // The thumbnails are good but do not last: said once, not per file.
    if (t->CacheOutcome == pclNotStored && !toldNotStored) {
      toldNotStored = true;
      std::fprintf(stderr, "pixwell thumbs: thumbnails are not written to the cache: %s\n",
                   t->FailureReason.c_str());
    }
    // Leaving frees the pipeline, which drops the files not started yet.
    if (!Report(o, std::move(line), Totals)) return false;
  }
  return true;
}

bool BaselineThumbs(const std::vector<std::string>& Names, const TThumbsOptions& o,
                    TThumbsTotals& Totals) {
  std::vector<uint8_t> pixels;
  for (const std::string& name : Names) {
    TThumbLine line;
    line.Name = name;
    line.Reason = NotAPhotoReason(name);
    if (!line.Reason.empty()) {
      if (o.FilesFrom.empty()) continue;
    } else {
      line.Ok = BaselineThumbnail(name, o.Width, o.Height, pixels, line.Width, line.Height);
      if (!line.Ok) line.Reason = "The file could not be decoded as a JPEG";
    }
    if (!Report(o, std::move(line), Totals)) return false;
  }
  return true;
}

// The files of the job: the folder's JPEG files, or the list's paths. False (the message
// printed) when they cannot be had.
bool GatherNames(const TThumbsOptions& o, std::vector<std::string>& Names) {
  std::string unreadable;
  if (!o.FilesFrom.empty()) {
    if (ReadFileList(o.FilesFrom, Names, unreadable)) return true;
    std::fprintf(stderr, "pixwell thumbs: cannot read the file list %s: %s\n",
                 o.FilesFrom == "-" ? "(standard input)" : o.FilesFrom.c_str(),
                 unreadable.c_str());
    return false;
  }
  ListImageFileNames(o.Folder + "/" + "*.jpg", Names, &unreadable);
  if (unreadable.empty()) return true;
  std::fprintf(stderr, "pixwell thumbs: cannot read the folder %s: %s\n", o.Folder.c_str(),
               unreadable.c_str());
  return false;
}

}  // namespace

int CmdThumbs(int argc, char** argv) {
  TThumbsOptions o;
  const std::string error = ParseThumbsArgs(argc, argv, o);
  if (!error.empty()) return Fail(error);
  // The window refuses a folder that is not there before it starts a worker; so does this.
  if (o.FilesFrom.empty() && !DirectoryExists(o.Folder))
    return Fail("The folder does not exist.  Select a folder and try again.");
  try {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    if (!GatherNames(o, names)) return 1;
    if (!o.Baseline) NoteJobsAbovePool(o.Jobs);
    TThumbsTotals totals;
    const bool written = o.Baseline ? BaselineThumbs(names, o, totals)
                                    : LibraryThumbs(std::move(names), o, totals);
    if (!written) return 2;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintSummary(o, totals, seconds);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
