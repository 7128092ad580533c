// pixwell info: loads one file the way the program does and prints what the load left behind.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/pw_commands.h"
#include "cli/pw_ppm.h"
#include "bitmap/pw_bitmap.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"

namespace {

// Command-line words become a TInfoOptions, the options are set on the parameters of one
// TPixwellIO, and a single load fills that object, from which PrintInfo writes key=value lines.
// The options have to be on the parameters before the load runs. A failed load is still reported
// in full, so the exit status tells the outcomes apart: 0 for a loaded file, 1 for a failed load,
// 2 for bad usage or output that could not be written.
struct TInfoOptions {
  int BoxW = 0, BoxH = 0;
  bool Box = false;
  int Scale = 0;
  bool Orient = false;
  bool Native = false;
  std::string Dump;
  std::string File;
};

// Options must precede the file name, because the first word without a leading "--" ends the loop.
// For "--box 160 120 a.jpg", argc is 4: i moves from 0 to 2, the loop step makes it 3, and the
// scan stops at a.jpg.
bool ParseArgs(int argc, char** argv, TInfoOptions& o) {
  int i = 0;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--box") {
      if (i + 2 >= argc || !ParseIntArg(argv[i + 1], o.BoxW) || !ParseIntArg(argv[i + 2], o.BoxH)) return false;
      o.Box = true;
      i += 2;
    } else if (a == "--scale") {
      if (i + 1 >= argc || !ParseIntArg(argv[i + 1], o.Scale)) return false;
      // An explicit 0 is refused, so a Scale of 0 can only mean that the option was absent;
      // CmdInfo relies on that.
      if (o.Scale != 1 && o.Scale != 2 && o.Scale != 4 && o.Scale != 8) return false;
      ++i;
    } else if (a == "--orient") {
      o.Orient = true;
    } else if (a == "--native") {
      o.Native = true;
    } else if (a == "--dump") {
      if (i + 1 >= argc) return false;
      o.Dump = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      break;
    }
  }
  // Exactly one word may remain: a missing file name leaves i at argc, and extra words leave it
  // below argc - 1.
  if (i != argc - 1) return false;
  o.File = argv[i];
  return true;
}

TIOJPEGScale ScaleOf(int s) {
  switch (s) {
    case 2: return ioJPEG_HALF;
    case 4: return ioJPEG_QUARTER;
    case 8: return ioJPEG_EIGHTH;
    default: return ioJPEG_FULLSIZE;
  }
}

void PrintInfo(TPixwellIO& io, bool result, const std::string& error) {
  TIOParams* p = io.Params();
  TPWBitmap* b = io.IEBitmap();
  std::printf("result=%s\n", result ? "true" : "false");
  if (!result) std::printf("error=%s\n", EscapeLineText(error.empty() ? "Read Error" : error).c_str());
  std::printf("aborting=%s\n", io.Aborting() ? "true" : "false");
  std::printf("file_type=%d\n", p->FileType());
  std::printf("width=%d\nheight=%d\n", p->Width(), p->Height());
  std::printf("original_width=%d\noriginal_height=%d\n", p->OriginalWidth(), p->OriginalHeight());
  std::printf("bitmap=%dx%d\n", b->Width(), b->Height());
  const TPWPixelFormat pf = b->PixelFormat();
  // The range check comes before the table lookup, so an unknown format value prints as "?".
  std::printf("pixel_format=%s\n", pf < PWPixelFormatCount ? PWPixelFormatInfo(pf).Name : "?");
  std::printf("scale_used=%d\n", p->JPEG_Scale_Used());
  std::printf("orientation=%d\n", p->EXIF_Orientation());
  std::printf("dpi_x=%d\ndpi_y=%d\n", p->DpiX(), p->DpiY());
  std::printf("warnings=%d\n", p->JPEG_WarningTot());
  if (p->JPEG_WarningTot() > 0) std::printf("warning=%s\n", EscapeLineText(p->JPEG_WarningText()).c_str());
  std::printf("has_exif=%s\n", p->EXIF_HasEXIFData() ? "true" : "false");
  TPWBitmap* t = p->EXIF_BitmapOpt();
  if (t && !t->IsEmpty()) std::printf("exif_thumbnail=%dx%d\n", t->Width(), t->Height());
  else std::printf("exif_thumbnail=none\n");
  std::string markers;
  const TPWMarkerList& ml = p->JPEG_MarkerList();
  for (int i = 0; i < ml.Count(); ++i) {
    char hex[8];
    // Markers are joined by commas as at least two hex digits: 0xe0 followed by 0xe1 gives
    // "e0,e1".
    std::snprintf(hex, sizeof hex, "%s%02x", i ? "," : "", ml.MarkerType(i));
    markers += hex;
  }
  std::printf("markers=%s\n", markers.c_str());
}

}  // namespace

int CmdInfo(int argc, char** argv) {
  TInfoOptions o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: pixwell info [--box W H] [--scale 1|2|4|8] [--orient] [--native] "
                 "[--dump OUT.ppm] FILE\n");
    return 2;
  }
  TPixwellIO io(nullptr);
  TIOParams* p = io.Params();
  if (o.Box) p->OptimizeLoadingParams(o.BoxW, o.BoxH, true);
  if (o.Scale) p->SetJPEG_Scale(ScaleOf(o.Scale));
  if (o.Orient) p->SetEnableAdjustOrientation(true);
  if (o.Native) p->SetNativePixelFormat(true);
  bool result = false;
  std::string reason;
  try {
    // If this throws, result keeps its false and the report below is still printed.
    result = io.LoadFromFile(o.File, true);
    reason = io.LastError();
  } catch (const std::exception& e) {
    // A file that cannot be opened is a failed load like any other.
    reason = io.LastError().empty() ? e.what() : io.LastError();
  }
  PrintInfo(io, result, reason);
  if (!StdoutWritten("info")) return 2;
  std::string error;
  // The dump is attempted after a failed load too, and a write error returns 2 in place of the
  // load's own status.
  if (!o.Dump.empty() && !WritePPM(o.Dump, io.IEBitmap(), &error)) {
    std::fprintf(stderr, "pixwell info: cannot write %s: %s\n", o.Dump.c_str(), error.c_str());
    return 2;
  }
  return result ? 0 : 1;
}
