// Helpers shared by the thumbnail strip tests: a form holding a strip laid out as the demo
// program's, pattern bitmaps, and a recorder of the strip's events.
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

// A shown form with a 690x143 strip docked at its bottom, configured like the demo program's
// (single selection, one row, SetModernStyling(false, 0, 0, true, false)).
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
