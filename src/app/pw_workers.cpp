// The folder loading and flash loading workers.
#include "app/pw_workers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/pw_form1.h"
#include "text/pw_helpers.h"
#include "bitmap/pw_bitmap.h"
#include "io/pw_registry.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_classes.h"
#include "platform/pw_system.h"
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbpipeline.h"

namespace {

// A step may touch the window only while it is there and not closing.
bool WindowTakesSteps() { return Form1 != nullptr && !Form1->Closing(); }

// Rounds to the nearest integer, ties to even; outside the 32-bit range raises ERangeError.
int RoundChecked(double Value) {
  const double r = std::nearbyint(Value);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw ERangeError("Range check error");
  return static_cast<int>(r);
}

// The workers' LoadThumbnailFromFile arguments for a Width x Height box.
TPWThumbnailArgs WorkerThumbnailArgs(int Width, int Height) {
  TPWThumbnailArgs a;  // its defaults are the workers' arguments
  a.MaxWidth = Width;
  a.MaxHeight = Height;
  return a;
}

}  // namespace

void FitBoxOfClientSize(int ClientWidth, int ClientHeight, TSize Least, int& Width, int& Height) {
  // A 0 x 0 box would mean "keep the loaded size": every photo would be stored whole.
  const int w = std::max({ClientWidth, Least.cx, 1});
  const int h = std::max({ClientHeight, Least.cy, 1});
  const double ratio = static_cast<double>(w) / h;
  Width = w;
  Height = RoundChecked(w / ratio);
}

TSize LeastFitBox() {
  const TPoint cell = Form1->PixwellMView1->ThumbSizeInfo(itsCell, false);
  return TSize{cell.X, cell.Y};
}

std::string JpegMaskOf(const std::string& Folder) {
  return IncludeTrailingPathDelimiter(Folder) + "*.jpg";
}

bool LoadWorkerThumbnail(TPWBitmap* Bitmap, const std::string& FileName, int Width, int Height) {
  return LoadThumbnailFromFile(Bitmap, FileName, Width, Height, false, false, rfNone, true,
                               clWhite, false, 8, 4, clBlack, clWhite);
}

int TFolderWorker::ListJpegFiles(std::vector<std::string>& List) {
  std::string reason;
  const int count = ListImageFileNames(JpegMaskOf(fFolder), List, &reason);
  if (!reason.empty()) fListFailure = "The folder " + fFolder + " cannot be read: " + reason + ".";
  return count;
}

// ---------------------------------------------------------------------------------------------
// TFolderLoadingThread
// ---------------------------------------------------------------------------------------------

void TFolderLoadingThread::Execute() {
  SetFreeOnTerminate(true);
  if (Terminated()) return;

  struct {
    std::string iFilename;
    TPWBitmap* iPWBitmap = nullptr;  // the decoded thumbnail of iFilename, owned by the pipeline
    int i = 0;
    int iFrame = 0;
    int iHeight = 0;
    int iWidth = 0;
  } s;
  // Handed to the pipeline once measured: a folder of 100,000 names is not held twice.
  std::vector<std::string> list;
  const int count = ListJpegFiles(list);

  // The view is measured whenever anything was listed. Measuring only when the first listed
  // name is a file would leave the fit box at 0 x 0 whenever that entry is a sub-folder or has
  // just been deleted, and every thumbnail would then be stored at its loaded size.
  if (count > 0) {
    s.iFilename = list[0];
    bool measured = false;
    TSize least;
    Synchronize([&] {
      if (!WindowTakesSteps()) return;
      s.iWidth = Form1->PixwellView1->ClientWidth();
      s.iHeight = Form1->PixwellView1->ClientHeight();
      least = LeastFitBox();
      measured = true;
    });
    if (!measured) return;  // the window is closing: there is nothing to load for
    FitBoxOfClientSize(s.iWidth, s.iHeight, least, s.iWidth, s.iHeight);
  }
  // Files are checked and decoded ahead on the thread pool (ThumbnailDecodeThreads at once)
  // and come back in list order; the steps below run exactly as with one thread. Leaving the
  // loop (stopped, or a step raised) frees the pipeline, which drops the files not started yet.
  TPWThumbnailPipeline decoded(std::move(list), WorkerThumbnailArgs(s.iWidth, s.iHeight));
  Synchronize([&] {
    if (WindowTakesSteps()) Form1->PixwellMView1->Clear();
  });

  while (!Terminated()) {
    const TPWPipelineThumbnail* t = decoded.Next();
    if (!t) break;
    s.i = t->Index;
    s.iFilename = t->FileName;
    // Not a file (any more), or not readable: skipped. A file that cannot be read gets no
    // entry either: its bitmap holds no picture of its own, which must not appear under this
    // name.
    if (t->Outcome != ptoLoaded) continue;
    s.iPWBitmap = t->Bitmap;
    Synchronize([&] {
      if (!WindowTakesSteps()) return;
      TPixwellMView* strip = Form1->PixwellMView1;
      // Append, store and name in one: a store that cannot be written (no temporary folder,
      // disk full, a file-size limit) would turn this and every later thumbnail into a
      // placeholder, so the strip takes the entry back and the load ends here, with the reason
      // for the end handler to show.
      s.iFrame = strip->AppendStoredImage(s.iPWBitmap, s.iFilename);
      if (s.iFrame < 0)
        fStoreFailure =
            "The thumbnail of " + s.iFilename + " cannot be stored: " + strip->LastStoreError();
    });
    if (!fStoreFailure.empty()) break;
  }
}

// ---------------------------------------------------------------------------------------------
// TFlashLoadingThread
// ---------------------------------------------------------------------------------------------

void TFlashLoadingThread::Execute() {
  SetFreeOnTerminate(true);
  if (Terminated()) return;

  struct {
    TPWBitmap* iPWBitmap = nullptr;  // the decoded image in hand, owned by the pipeline
    double iAspectRatio = 0;
    int iHeight = 0;
    int iWidth = 0;
  } s;
  std::vector<std::string> list;
  ListJpegFiles(list);

  bool measured = false;
  Synchronize([&] {
    if (!WindowTakesSteps()) return;
    FitBoxOfClientSize(Form1->PixwellView1->ClientWidth(), Form1->PixwellView1->ClientHeight(),
                       LeastFitBox(), s.iWidth, s.iHeight);
    s.iAspectRatio = static_cast<double>(s.iWidth) / s.iHeight;
    measured = true;
  });
  if (!measured) return;  // the window is closing

  // Decoded ahead on the thread pool, shown in list order (see the folder worker).
  TPWThumbnailPipeline decoded(std::move(list), WorkerThumbnailArgs(s.iWidth, s.iHeight));
  while (!Terminated()) {
    const TPWPipelineThumbnail* t = decoded.Next();
    if (!t) break;
    // A failed load leaves the previous image on screen instead of showing a stale or partial one.
    if (t->Outcome != ptoLoaded) continue;
    s.iPWBitmap = t->Bitmap;
    Synchronize([&] {
      if (!WindowTakesSteps()) return;
      Form1->PixwellView1->PWBitmap()->Assign(s.iPWBitmap);
      Form1->PixwellView1->Update();
    });
  }
}
