// Rendering the single-image view: a full render of the back buffer (fitted and at 100 percent,
// two buffer sizes) and a repaint without change, which only copies the back buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/pw_controls.h"
#include "view/pw_pixwellview.h"

namespace {

void FillPhoto(TPWBitmap* b) {
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* r = b->GetScanline(y);
    for (int x = 0; x < b->Width(); ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 7 + y);
      r[3 * x + 1] = static_cast<uint8_t>(y * 3);
      r[3 * x + 2] = static_cast<uint8_t>(x ^ y);
    }
  }
}

TPWBitmap* SharedImage() {
  static std::unique_ptr<TPWBitmap> img = [] {
    auto b = std::make_unique<TPWBitmap>(4000, 3000, pw24RGB, -1, 255);
    FillPhoto(b.get());
    return b;
  }();
  return img.get();
}

// A view rendering at its own size (no window), fitted (range 0) or at 100 % scrolled to the
// middle (range 1).
std::unique_ptr<TPixwellView> MakeView(int w, int h, bool fitted, bool legacy) {
  auto v = std::make_unique<TPixwellView>(nullptr);
  v->SetDisplayOptions(pwdoPaintWhenOffScreen);
  v->SetBounds(0, 0, w, h);
  v->SetLegacyBitmap(legacy);  // the program's view keeps its image in a platform bitmap
  v->PWBitmap()->AssignEx(SharedImage(), false);
  v->Update();
  if (fitted) {
    v->Fit(true, 0);
  } else {
    v->SetZoom(100);
    v->SetViewXY(v->GetMaxViewX() / 2, v->GetMaxViewY() / 2);
  }
  v->Update();
  return v;
}

void BM_PaintToEx(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool fitted = state.range(2) == 0;
  auto v = MakeView(w, h, fitted, state.range(3) != 0);
  TPWBitmap buffer(w, h, pw24RGB, -1, 255);
  buffer.SetLocation(pwTBitmap);
  for (auto _ : state) {
    v->PaintToEx(&buffer, nullptr, true, true);
    benchmark::DoNotOptimize(buffer.GetScanline(h / 2));
  }
  const char* where[] = {"memory", "file", "platform bitmap"};
  state.SetLabel(std::string(fitted ? "fitted" : "zoom 100 middle") + ", zoom " +
                 std::to_string(v->Zoom()) + ", image in " + where[v->PWBitmap()->Location()]);
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_PaintToEx)
    ->Args({676, 293, 0, 0})
    ->Args({676, 293, 1, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({676, 293, 0, 1})
    ->Args({1920, 1080, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// A window repaint after the back buffer is valid: only the copy to the window.
void BM_RepaintWithoutChange(benchmark::State& state) {
  Application()->Initialize();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  TForm form(nullptr);
  form.SetBounds(0, 0, w + 20, h + 20);
  auto* v = new TPixwellView(&form);
  v->SetBounds(10, 10, w + 2, h + 2);  // one-pixel border: the client area is w x h
  v->SetParent(&form);
  v->PWBitmap()->AssignEx(SharedImage(), false);
  v->Fit(true, 0);
  v->Update();
  form.Show();
  Application()->ProcessMessages();
  int renders = 0;
  v->OnDrawBackBuffer = [&](TObject*) { ++renders; };
  for (auto _ : state) {
    v->Invalidate();
    v->TWinControl::Update();  // paint now
  }
  state.counters["renders"] = renders;
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_RepaintWithoutChange)->Args({676, 293})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
