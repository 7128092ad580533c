// Controls in a program's widgets, their events as signals, and a strip filled from a folder.
#include <QCollator>
#include <QDir>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>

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

// The reason kept by the placeholder of a file that failed to load (TPWQtFolderLoader with
// KeepFailedEntries): an entry without pixels, not waiting for a load on demand, whose
// information text holds why. Empty for every other entry.
std::string FailureOf(TPWCustomMView* Strip, int Idx) {
  if (Idx < 0 || Idx >= Strip->ImageCount()) return {};
  const TPWImageInfo* e = Strip->ImageInfo(Idx);
  if (!e || e->OnDemand || Strip->PWMBitmap()->HasPixels(Idx)) return {};
  return Strip->ImageInfoText(Idx);
}

// A warning sign, an amber triangle with a dark exclamation mark, of side Side centred on
// (X, Y). The canvas's pen and brush are left as they were.
void DrawWarningMark(TCanvas* C, int X, int Y, int Side) {
  const TColor pen = C->Pen()->Color(), brush = C->Brush()->Color();
  const TBrushStyle brushStyle = C->Brush()->Style();
  const int h = Side * 7 / 8, top = Y - h / 2, bottom = top + h;
  const TColor ink = TColor(0x202020);
  C->Pen()->SetColor(ink);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(TColor(0x00B4F5));  // amber
  const TPoint triangle[3] = {Point(X, top), Point(X + Side / 2, bottom), Point(X - Side / 2, bottom)};
  C->Polygon(triangle, 3);
  const int bar = std::max(1, Side / 10);
  C->Brush()->SetColor(ink);
  C->FillRect(Rect(X - bar / 2, top + h * 3 / 10, X - bar / 2 + bar, bottom - h * 3 / 10));
  C->FillRect(Rect(X - bar / 2, bottom - h * 2 / 10, X - bar / 2 + bar, bottom - h * 2 / 10 + bar));
  C->Pen()->SetColor(pen);
  C->Brush()->SetColor(brush);
  C->Brush()->SetStyle(brushStyle);
}

// Failed files' placeholders get the warning sign on their picture, or in the middle of an
// empty cell.
void MarkFailedEntries(TPWCustomMView* Strip) {
  PWQtChain(Strip->OnImageDraw2, [Strip](TObject*, int idx, int Left, int Top, const TRect& ImageRect,
                                         TCanvas* Canvas) {
    if (!Canvas || FailureOf(Strip, idx).empty()) return;
    TRect r = ImageRect;
    if (r.Right <= r.Left || r.Bottom <= r.Top) {
      const TPoint image = Strip->ThumbSizeInfo(itsImage, false);
      r = Rect(Left, Top, Left + image.X, Top + image.Y);
    }
    const int side = std::max(8, std::min(r.Right - r.Left, r.Bottom - r.Top) * 2 / 5);
    DrawWarningMark(Canvas, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, side);
  });
}

const char* const kFailureTipsName = "pixwell-failure-tips";

// Shows a failed file's reason as the tooltip of its placeholder; every other tooltip event
// goes on to the widget (the control's own hint).
class TPWQtFailureTips : public QObject {
public:
  TPWQtFailureTips(TPWCustomMView* Strip, QWidget* Client) : QObject(Client), fStrip(Strip) {
    setObjectName(kFailureTipsName);
    Client->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::ToolTip) return false;
    auto* widget = static_cast<QWidget*>(Watched);
    auto* help = static_cast<QHelpEvent*>(Event);
    // The control counts device pixels.
    const double ratio = PWDeviceRatioOf(widget);
    const int x = static_cast<int>(std::floor(help->pos().x() * ratio));
    const int y = static_cast<int>(std::floor(help->pos().y() * ratio));
    const int idx = fStrip->ImageAtPos(x, y, true);
    const std::string reason = FailureOf(fStrip, idx);
    if (reason.empty()) return false;
    const TPoint cell = fStrip->ThumbSizeInfo(itsCell, false);
    const QRect area = PWLogicalRect(fStrip->ImageX(idx) - fStrip->ViewX(),
                                     fStrip->ImageY(idx) - fStrip->ViewY(), cell.X, cell.Y, ratio);
    QToolTip::showText(help->globalPos(), QString::fromStdString(reason), widget, area);
    return true;
  }

private:
  TPWCustomMView* fStrip;  // the control owns the client widget, and so this filter
};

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
  QWidget* frame = PWEmbedWindow(Control, Parent);
  auto* strip = dynamic_cast<TPWCustomMView*>(Control);
  QWidget* client = strip && frame ? PWClientWidgetOf(strip) : nullptr;
  // Embedded again into the same window: the sign and the tips are there already.
  if (client && !client->findChild<QObject*>(kFailureTipsName, Qt::FindDirectChildrenOnly)) {
    MarkFailedEntries(strip);
    new TPWQtFailureTips(strip, client);
  }
  return frame;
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
