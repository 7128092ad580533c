// Painting the thumbnail strip as the demo program shows it: a 690x143 strip with the program's
// settings holding 1,000 pictures of 388x291. Measured: the first paint of a screen of cells
// (fit, shadow and caching of every visible picture), a repaint from the display cache, and a
// scroll by one cell followed by the repaint it causes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "mview/pw_mview.h"
#include "platform/pw_controls.h"
#include "platform/pw_graphics.h"

namespace {

constexpr int kThumbWidth = 388, kThumbHeight = 291, kEntries = 1000;

std::unique_ptr<TPWBitmap> Thumbnail(int Seed) {
  auto b = std::make_unique<TPWBitmap>(kThumbWidth, kThumbHeight, pw24RGB);
  for (int y = 0; y < kThumbHeight; ++y) {
    uint8_t* r = b->GetScanline(y);
    for (int x = 0; x < kThumbWidth; ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 7 + y + Seed);
      r[3 * x + 1] = static_cast<uint8_t>(y * 3 + Seed);
      r[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
  return b;
}

// The program's strip at the bottom of a shown form, filled, scrolled to the start.
struct Strip {
  Strip() {
    Application()->Initialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 420);
    view = new TPixwellMView(form.get());
    view->SetBounds(5, 270, 690, 143);
    view->SetParent(form.get());
    view->SetStoreType(pwtNormal);
    view->SetTextMargin(0);
    view->SetThumbnailsBorderWidth(0);
    view->SetThumbnailDisplayFilter(rfNone);
    view->SetGridWidth(0);
    view->SetShowText(false);
    view->SetModernStyling(false, 0, 0, true, false);
    view->SetShowText(true);
    form->Show();
    Application()->ProcessMessages();
    for (int i = 0; i < kEntries; ++i) {
      auto b = Thumbnail(i);
      const int idx = view->AppendImage();
      view->SetImage(idx, b.get());
      view->SetImageFileName(idx, "/photos/folder/IMG_" + std::to_string(i) + ".JPG");
    }
    view->SetViewX(0);
    Application()->ProcessMessages();
    target.SetPixelFormat(pf24bit);
    target.SetSize(view->ClientWidth(), view->ClientHeight());
  }
  void Paint() { view->PaintToEx(&target, TRect{0, 0, target.Width(), target.Height()}); }
  std::unique_ptr<TForm> form;
  TPixwellMView* view = nullptr;
  TBitmap target;
};

Strip& TheStrip() {
  static Strip s;
  return s;
}

void BM_FirstPaint(benchmark::State& state) {
  Strip& s = TheStrip();
  s.view->SetViewX(0);
  for (auto _ : state) {
    state.PauseTiming();
    s.view->ClearAllImageCache();
    state.ResumeTiming();
    s.Paint();
  }
  state.counters["pictures"] =
      benchmark::Counter(static_cast<double>(s.view->DisplayPicturesMade()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_CachedRepaint(benchmark::State& state) {
  Strip& s = TheStrip();
  s.view->SetViewX(0);
  s.Paint();
  for (auto _ : state) s.Paint();
}
BENCHMARK(BM_CachedRepaint)->Unit(benchmark::kMicrosecond);

// Scrolls forward one cell per step and repaints; the newly shown cell's picture is made the
// first time it appears (range 0: cache dropped each pass; range 1: everything cached).
void BM_ScrollOneCell(benchmark::State& state) {
  Strip& s = TheStrip();
  const bool cached = state.range(0) != 0;
  const int step = s.view->ThumbSizeInfo(itsOuter, false).X;
  const int maxX = s.view->MaximumViewX();
  s.view->SetViewX(0);
  s.view->ClearAllImageCache();
  s.Paint();
  if (cached)
    for (int x = 0; x <= maxX; x += step) {
      s.view->SetViewX(x);
      s.Paint();
    }
  int x = 0;
  for (auto _ : state) {
    x += step;
    if (x > maxX) {
      state.PauseTiming();
      x = 0;
      if (!cached) s.view->ClearAllImageCache();
      s.view->SetViewX(0);
      s.Paint();
      state.ResumeTiming();
      continue;
    }
    s.view->SetViewX(x);
    s.Paint();
  }
}
BENCHMARK(BM_ScrollOneCell)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
