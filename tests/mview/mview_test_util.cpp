/*
 * Builds what the strip tests run on and records what the strip does. StripWindow shows a form
 * with a strip, Append fills it with generated pictures, and EventLog turns the strip's callbacks
 * into text lines in the order they are raised. Paints and other queued events are delivered by
 * Pump. The EventLog destructor writes to the view, so a log has to go before its window.
 */
#include "mview_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/pw_gui_environment.h"

namespace mviewtest {

// Processes events at least twice, even for Ms = 0: once in the loop, which tests its condition
// last, and once after it for what came in during the last sleep.
void Pump(int Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  do {
    Application()->ProcessMessages();
    if (Ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  Application()->ProcessMessages();
}

std::unique_ptr<TPWBitmap> PatternBitmap(int Width, int Height, int Seed) {
  auto b = std::make_unique<TPWBitmap>(Width, Height, pw24RGB);
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < Width; ++x) {
      // The casts keep the low eight bits, so values wrap: x = 200 with Seed = 100 gives 300,
      // stored as 44.
      row[3 * x] = static_cast<uint8_t>(x + Seed);
      row[3 * x + 1] = static_cast<uint8_t>(y * 3 + Seed);
      row[3 * x + 2] = static_cast<uint8_t>(x ^ y ^ Seed);
    }
  }
  return b;
}

bool SamePixels(TPWBitmap* A, TPWBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() ||
      A->PixelFormat() != B->PixelFormat())
    return false;
  // Goes row by row and compares Width * 3 bytes of each, so bytes that pad a scanline do not
  // count.
  for (int y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->GetScanline(y), B->GetScanline(y), static_cast<size_t>(A->Width()) * 3))
      return false;
  return true;
}

StripWindow::StripWindow() {
  form = std::make_unique<TForm>(nullptr);
  form->SetCaption("strip test");
  form->SetBounds(0, 0, 700, 420);
  strip = new TPixwellMView(form.get());
  strip->SetBounds(5, 270, 690, 143);
  strip->SetParent(form.get());
  strip->SetGridWidth(0);
  strip->SetModernStyling(false, 0, 0, true, false);
  form->Show();
  Pump();
}

StripWindow::~StripWindow() { form.reset(); }

void StripWindow::Append(int N, int Width, int Height) {
  for (int i = 0; i < N; ++i) {
    const int idx = strip->AppendImage();
    auto b = PatternBitmap(Width, Height, idx);
    strip->SetImage(idx, b.get());
    strip->SetImageFileName(idx, "/photos/img" + std::to_string(idx) + ".jpg");
  }
}

// Replaces whatever handlers were set before. The new ones capture this, so the log has to stay at
// its address while they are installed.
EventLog::EventLog(TPWCustomMView* v) : fView(v) {
  auto add = [this](std::string s) { items.push_back(std::move(s)); };
  v->OnCreateImage = [add](TObject*, int i) { add("create " + std::to_string(i)); };
  v->OnImageAdded = [add](TObject*, int i) { add("added " + std::to_string(i)); };
  v->OnDestroyImage = [add](TObject*, int i) { add("destroy " + std::to_string(i)); };
  v->OnChanged = [add](TObject*) { add("changed"); };
  v->OnChangedEx = [add](TObject*, TPWUpdateParamsOp op, int i, int e) {
    add("changedEx " + std::to_string(op) + " " + std::to_string(i) + " " + std::to_string(e));
  };
  v->OnImageLoaded = [add](TObject*, int i) { add("loaded " + std::to_string(i)); };
  v->OnImageSelect = [add](TObject*, int i) { add("select " + std::to_string(i)); };
  v->OnImageDeselect = [add](TObject*, int i) { add("deselect " + std::to_string(i)); };
  v->OnSelectionChanged = [add](TObject*) { add("selchanged"); };
  v->OnViewChange = [add](TObject*, int c) { add("viewchange " + std::to_string(c)); };
  v->OnAfterEvent = [add](TObject*, TPWAfterEvent e) {
    if (e != pwaePaint) add("after " + std::to_string(e));
  };
}

EventLog::~EventLog() {
  fView->OnCreateImage = nullptr;
  fView->OnImageAdded = nullptr;
  fView->OnDestroyImage = nullptr;
  fView->OnChanged = nullptr;
  fView->OnChangedEx = nullptr;
  fView->OnImageLoaded = nullptr;
  fView->OnImageSelect = nullptr;
  fView->OnImageDeselect = nullptr;
  fView->OnSelectionChanged = nullptr;
  fView->OnViewChange = nullptr;
  fView->OnAfterEvent = nullptr;
}

// rfind from position 0 can match at the start only. "changed" also finds the "changedEx" items,
// while "select" does not find "selchanged".
std::vector<std::string> EventLog::Only(const std::string& Prefix) const {
  std::vector<std::string> r;
  for (const auto& s : items)
    if (s.rfind(Prefix, 0) == 0) r.push_back(s);
  return r;
}

}  // namespace mviewtest
