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

#include "platform/pw_controls_qt.h"
#include "qt/qt.h"
#include "qt/pw_qt_link.h"

// ---------------------------------------------------------------------------------------------
// Embedding
// ---------------------------------------------------------------------------------------------

QWidget* PWQtEmbed(TWinControl* Control, QWidget* Parent) {
  if (!Control || !Parent || !PWIsGuiThread()) return nullptr;
  if (auto* view = dynamic_cast<TPixwellView*>(Control); view && PWQtConventions().WheelUpZoomsIn) {
    view->MouseWheelParams()->InvertDirection = true;
    view->MouseWheelParamsAlt()->InvertDirection = true;
  }
  Control->SetVisible(true);
  return PWEmbedWindow(Control, Parent);
}

QWidget* PWQtWidget(const TWinControl* Control) { return PWWindowWidgetOf(Control); }

void PWQtRelease(TWinControl* Control) {
  if (PWIsEmbedded(Control)) PWEndEmbedding(Control);
}

namespace {

// Chains Previous (when set) before Call in the std::function member Slot.
template <class Fn, class Call>
void Chain(Fn& Slot, Call Next) {
  Fn previous = Slot;
  Slot = [previous, Next](auto&&... Args) {
    if (previous) previous(Args...);
    Next(Args...);
  };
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
  Chain(MView->OnImageSelect, [alive](TObject*, int idx) {
    if (*alive) emit (*alive)->imageSelected(idx);
  });
  Chain(MView->OnSelectionChanged, [alive](TObject*) {
    if (*alive) emit (*alive)->selectionChanged();
  });
  Chain(MView->OnViewChange, [alive](TObject*, int change) {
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
  Chain(View->OnViewChange, [alive, View](TObject*, int change) {
    if (!*alive) return;
    if (change == 1)
      emit (*alive)->zoomChanged(View->Zoom());
    else
      emit (*alive)->scrolled(View->ViewX(), View->ViewY());
  });
  Chain(View->OnImageChange, [alive](TObject*) {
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
