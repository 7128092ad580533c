// Laying out the thumbnail strip as the demo program shows it: a 690x143 one-row strip with the
// program's settings. Measured: one UpdateEx of a strip of 1,000 and 10,000 entries (unchanged,
// and after a geometry change that moves every entry), filling a strip with 10,000 entries one
// append at a time (each append lays out and centres the new entry), and one append to a strip
// that already holds 10,000 entries. Nothing is painted: no platform events are delivered.
#include <benchmark/benchmark.h>

#include <memory>

#include "mview/pw_mview.h"
#include "platform/pw_controls.h"

namespace {

// The program's strip at the bottom of a shown form.
struct Strip {
  Strip() {
    Application()->Initialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 420);
    view = new TPixwellMView(form.get());
    view->SetBounds(5, 270, 690, 143);
    view->SetParent(form.get());
    view->SetStoreType(pwtNormal);
    view->SetGridWidth(0);
    view->SetShowText(false);
    view->SetModernStyling(false, 0, 0, true, false);
    view->SetShowText(true);
    form->Show();
    Application()->ProcessMessages();
  }
  void Fill(int n) {
    while (view->ImageCount() < n) view->AppendImage();
  }
  std::unique_ptr<TForm> form;
  TPixwellMView* view = nullptr;
};

void BM_UpdateExOneRow(benchmark::State& state) {
  Strip s;
  s.Fill(static_cast<int>(state.range(0)));
  for (auto _ : state) s.view->UpdateEx(false, false);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateExOneRow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A geometry change: every entry moves, so the pass lays out all of them.
void BM_RelayoutOneRow(benchmark::State& state) {
  Strip s;
  s.Fill(static_cast<int>(state.range(0)));
  int border = 8;
  for (auto _ : state) s.view->SetHorizBorder(border ^= 1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RelayoutOneRow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Items: appends; the time per item is the mean cost of an append over the whole fill.
void BM_AppendTo10000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Strip>();
    state.ResumeTiming();
    s->Fill(10000);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AppendTo10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendAt10000(benchmark::State& state) {
  Strip s;
  s.Fill(10000);
  for (auto _ : state) {
    s.view->AppendImage();
    if (s.view->ImageCount() >= 10500) {
      state.PauseTiming();
      while (s.view->ImageCount() > 10000) s.view->DeleteImage(s.view->ImageCount() - 1);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_AppendAt10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
