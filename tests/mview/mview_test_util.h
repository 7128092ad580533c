// Helpers shared by the thumbnail strip tests: a form holding a one-row strip, pattern bitmaps,
// and a recorder of the strip's events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "mview/pw_mview.h"
#include "platform/pw_controls.h"

namespace mviewtest {

// Delivers pending platform events, for at least Ms milliseconds.
void Pump(int Ms = 0);

// A pw24RGB bitmap whose pixels encode their position and Seed.
std::unique_ptr<TPWBitmap> PatternBitmap(int Width, int Height, int Seed = 0);
// True when the two bitmaps have the same size, format and pw24RGB pixels.
bool SamePixels(TPWBitmap* A, TPWBitmap* B);

// A shown form with a 690x143 strip docked at its bottom: the component's defaults with one row
// (GridWidth 0) and the light soft-shadow styling SetModernStyling(false, 0, 0, true, false), the
// set-up the layout's worked numbers are given for (outer cells 108 wide, cells at x = 8 + 108 c,
// 100 wide, single selection). It is the component's own strip, not a copy of the demo window's:
// the demo also takes the cell borders off, draws thumbnails unfiltered and paints at most once a
// frame (TForm1::ApplyStripSettings and FormCreate), and its own suites (tests/app, tests/hidpi)
// test that strip; nothing here is to be kept in step with it.
struct StripWindow {
  StripWindow();
  ~StripWindow();
  StripWindow(const StripWindow&) = delete;
  StripWindow& operator=(const StripWindow&) = delete;
  // Appends N entries, each with a small pattern picture.
  void Append(int N, int Width = 60, int Height = 40);

  std::unique_ptr<TForm> form;
  TPixwellMView* strip = nullptr;  // owned by the form
};

// Records the strip's events as short texts ("select 3", "changedEx 1 0 -1", ...).
struct EventLog {
  explicit EventLog(TPWCustomMView* View);
  // Removes the handlers again (the view must still exist).
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  std::vector<std::string> items;
  // The recorded items that start with Prefix.
  std::vector<std::string> Only(const std::string& Prefix) const;
  void Clear() { items.clear(); }

private:
  TPWCustomMView* fView;
};

}  // namespace mviewtest
