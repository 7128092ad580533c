// Controls in a program's widgets, their events as signals, and a strip filled from a folder.
#include <QCollator>
#include <QDir>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/pw_controls_qt.h"
#include "qt/qt.h"
#include "qt/pw_qt_link_internal.h"

// ---------------------------------------------------------------------------------------------
// Embedding
// ---------------------------------------------------------------------------------------------

namespace {

// The selection colours a new strip starts with: left so, they give way to the palette's.
constexpr TColor kStripSelectedFill = TColor(0xFCEADA);
constexpr TColor kStripSelectedBorder = TColor(0xCEA27D);

// A strip wants one row of cells with its scroll bar below (a few cells wide), at least the row
// (and the bar when all its cells are in that one row); a view a usable picture area, at least
// a small one.
TPWWindowSizeHint SizeHintOf(TWinControl* Control) {
  if (auto* strip = dynamic_cast<TPWCustomMView*>(Control)) {
    return [strip](bool Minimum) {
      const TPoint outer = strip->ThumbSizeInfo(itsOuter, false);
      const int frame = 2 * (strip->BorderWidth() + strip->OuterMargin());
      const bool bar = !Minimum || strip->GridWidth() == 0;
      return TPoint{(Minimum ? 1 : 3) * outer.X + frame,
                    outer.Y + frame + (bar ? GetSystemMetrics(SM_CYHSCROLL) : 0)};
    };
  }
  if (dynamic_cast<TPixwellView*>(Control)) {
    return [Control](bool Minimum) {
      const double r = PWDeviceRatio(Control);
      const int w = Minimum ? 32 : 320, h = Minimum ? 32 : 240;
      return TPoint{static_cast<int>(std::lround(w * r)), static_cast<int>(std::lround(h * r))};
    };
  }
  return {};
}

// Inside a program's widgets the selection follows the palette, like a Qt item view's, unless
// the program chose selection colours of its own.
void UsePaletteSelection(TWinControl* Control) {
  auto* strip = dynamic_cast<TPWCustomMView*>(Control);
  if (!strip) return;
  if (strip->ThumbnailsBackgroundSelected() != kStripSelectedFill ||
      strip->SelectedFontColor() != clNone)
    return;
  strip->SetThumbnailsBackgroundSelected(clHighlight);
  strip->SetSelectedFontColor(clHighlightText);
  if (strip->SelectionColor() == kStripSelectedBorder) strip->SetSelectionColor(clHighlight);
}

}  // namespace

QWidget* PWQtEmbed(TWinControl* Control, QWidget* Parent) {
  if (!Control || !Parent || !PWIsGuiThread()) return nullptr;
  if (auto* view = dynamic_cast<TPixwellView*>(Control); view && PWQtConventions().WheelUpZoomsIn) {
    view->MouseWheelParams()->InvertDirection = true;
    view->MouseWheelParamsAlt()->InvertDirection = true;
  }
  Control->SetVisible(true);
  UsePaletteSelection(Control);
  PWSetWindowSizeHint(Control, SizeHintOf(Control));
  return PWEmbedWindow(Control, Parent);
}

QWidget* PWQtWidget(const TWinControl* Control) { return PWWindowWidgetOf(Control); }

void PWQtRelease(TWinControl* Control) {
  if (PWIsEmbedded(Control)) PWEndEmbedding(Control);
}

namespace {

// The strip's selection as one value: the selected entry, then the entries of a multiple
// selection in their order, each by index and by entry (deleting the selected entry selects the
// next one at the same index: a change all the same).
using TSelection = std::vector<std::pair<int, const TPWImageInfo*>>;
TSelection SelectionOf(TPixwellMView* MView) {
  const auto entry = [MView](int i) { return std::make_pair(i, MView->ImageInfo(i)); };
  TSelection sel{entry(MView->SelectedImage())};
  for (int i = 0; i < MView->MultiSelectedImagesCount(); ++i) sel.push_back(entry(MView->MultiSelectedImages(i)));
  return sel;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPWQtMViewEvents
// ---------------------------------------------------------------------------------------------

TPWQtMViewEvents::TPWQtMViewEvents(TPixwellMView* MView, QObject* Parent) : QObject(Parent) {
  if (!MView) return;
  // The handlers left on the strip reach the adaptor only while it lives.
  auto alive = std::make_shared<TPWQtMViewEvents*>(this);
  fLink = std::make_unique<TPWQtControlLink>(MView, [this]() { emit controlDestroyed(); });
  PWQtChain(MView->OnImageSelect, [alive](TObject*, int idx) {
    if (*alive) emit (*alive)->imageSelected(idx);
  });
  // The strip raises OnSelectionChanged also where nothing changed (an append that selects
  // nothing, each step of Clear, an insert that selects and then its added notifications); the
  // signal compares with the selection it last told of, so a slot runs once per real change.
  auto told = std::make_shared<TSelection>(SelectionOf(MView));
  PWQtChain(MView->OnSelectionChanged, [alive, told, MView](TObject*) {
    if (!*alive) return;
    TSelection now = SelectionOf(MView);
    if (now == *told) return;
    *told = std::move(now);
    emit (*alive)->selectionChanged();
  });
  PWQtChain(MView->OnViewChange, [alive](TObject*, int change) {
    if (*alive) emit (*alive)->viewChanged(change);
  });
  fAlive = alive;
}

TPWQtMViewEvents::~TPWQtMViewEvents() {
  if (fAlive) *fAlive = nullptr;
}

TPixwellMView* TPWQtMViewEvents::MView() const {
  return fLink ? static_cast<TPixwellMView*>(fLink->Control()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPWQtViewEvents
// ---------------------------------------------------------------------------------------------

TPWQtViewEvents::TPWQtViewEvents(TPixwellView* View, QObject* Parent) : QObject(Parent) {
  if (!View) return;
  auto alive = std::make_shared<TPWQtViewEvents*>(this);
  fLink = std::make_unique<TPWQtControlLink>(View, [this]() { emit controlDestroyed(); });
  PWQtChain(View->OnViewChange, [alive, View](TObject*, int change) {
    if (!*alive) return;
    if (change == 1)
      emit (*alive)->zoomChanged(View->Zoom());
    else
      emit (*alive)->scrolled(View->ViewX(), View->ViewY());
  });
  PWQtChain(View->OnImageChange, [alive](TObject*) {
    if (*alive) emit (*alive)->imageChanged();
  });
  fAlive = alive;
}

TPWQtViewEvents::~TPWQtViewEvents() {
  if (fAlive) *fAlive = nullptr;
}

TPixwellView* TPWQtViewEvents::View() const {
  return fLink ? static_cast<TPixwellView*>(fLink->Control()) : nullptr;
}
