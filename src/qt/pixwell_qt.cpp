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
  Control->SetVisible(true);
  UsePaletteSelection(Control);
  PWSetWindowSizeHint(Control, SizeHintOf(Control));
  return PWEmbedWindow(Control, Parent);
}

QWidget* PWQtWidget(const TWinControl* Control) { return PWWindowWidgetOf(Control); }

void PWQtRelease(TWinControl* Control) {
  if (PWIsEmbedded(Control)) PWEndEmbedding(Control);
}

// ---------------------------------------------------------------------------------------------
// The link that tells an adaptor when its control is freed
// ---------------------------------------------------------------------------------------------

class TPWQtControlLink : public TComponent {
public:
  TPWQtControlLink(TComponent* Control, std::function<void()> Gone)
      : TComponent(nullptr), fControl(Control), fGone(std::move(Gone)) {
    FreeNotification(Control);
  }
  TComponent* Control() const { return fControl; }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || AComponent != fControl) return;
    fControl = nullptr;
    // The call may free the adaptor and this link with it: it runs from a copy.
    const std::function<void()> gone = fGone;
    if (gone) gone();
  }

private:
  TComponent* fControl;
  std::function<void()> fGone;
};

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

// ---------------------------------------------------------------------------------------------
// TPWQtFolderLoader
// ---------------------------------------------------------------------------------------------

// What the loader's consumer thread and the user-interface thread share. The consumer takes
// the pipeline's results in list order and hands each to the user-interface thread, waiting
// until it was appended (a result lives until the next Next()).
namespace {

int LoaderWakeType() {
  static const int type = QEvent::registerEventType();
  return type;
}

// Receives the consumer's wake-ups on the user-interface thread. The wake-up carries no data:
// the result travels through the loader's locked state, so the hand-off is ordered by that
// lock rather than by Qt's event queue alone.
class TLoaderWake : public QObject {
public:
  TLoaderWake(QObject* Parent, std::function<void()> OnWake)
      : QObject(Parent), fOnWake(std::move(OnWake)) {}

protected:
  bool event(QEvent* e) override {
    if (e->type() != LoaderWakeType()) return QObject::event(e);
    // A handler may delete the loader, and this child with it: the call runs from a copy and
    // nothing of this object is touched after it.
    const std::function<void()> wake = fOnWake;
    wake();
    return true;
  }

private:
  std::function<void()> fOnWake;
};

}  // namespace

struct TPWQtFolderLoader::TState {
  std::mutex Lock;
  std::condition_variable Taken;
  unsigned Generation = 0;  // the loading the consumer works for; Cancel moves it on
  bool Handed = false;      // a result waits for the user-interface thread
  const TPWPipelineThumbnail* Result = nullptr;  // null with Handed: the list is done
  std::unique_ptr<TPWThumbnailPipeline> Pipeline;
  std::thread Consumer;
  TPixwellMView* Strip = nullptr;
  bool Running = false;
  QObject* Wake = nullptr;  // a child of the loader: it goes after the consumer was joined
};

TPWQtFolderLoader::TPWQtFolderLoader(QObject* Parent)
    : QObject(Parent), fState(std::make_shared<TState>()) {
  fState->Wake = new TLoaderWake(this, [this]() { Deliver(); });
}

TPWQtFolderLoader::~TPWQtFolderLoader() {
  {
    std::scoped_lock lock(fState->Lock);
    ++fState->Generation;
    fState->Running = false;
  }
  if (fState->Pipeline) fState->Pipeline->Stop();
  fState->Taken.notify_all();
  if (fState->Consumer.joinable()) fState->Consumer.join();
  // The pipeline goes with the state: when a handler deletes the loader in the middle of a
  // delivery, the result being appended lives until that delivery is over.
}

std::vector<std::string> TPWQtFolderLoader::ImageFilesOf(const QString& Folder) {
  QDir dir(Folder);
  const QStringList filters{"*.jpg", "*.jpeg", "*.jpe", "*.png", "*.bmp", "*.gif",
                            "*.tif", "*.tiff", "*.webp"};
  QFileInfoList entries = dir.entryInfoList(filters, QDir::Files | QDir::Readable, QDir::NoSort);
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(entries.begin(), entries.end(), [&](const QFileInfo& a, const QFileInfo& b) {
    return collator.compare(a.fileName(), b.fileName()) < 0;
  });
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(entries.size()));
  for (const QFileInfo& e : entries) files.push_back(e.absoluteFilePath().toStdString());
  return files;
}

bool TPWQtFolderLoader::StartFolder(TPixwellMView* Strip, const QString& Folder,
                                    const TPWThumbnailArgs& Args) {
  return Start(Strip, ImageFilesOf(Folder), Args);
}

void TPWQtFolderLoader::JoinWorker() {
  if (fState->Consumer.joinable()) fState->Consumer.join();
  fState->Pipeline.reset();
}

bool TPWQtFolderLoader::Start(TPixwellMView* Strip, std::vector<std::string> Files,
                              const TPWThumbnailArgs& Args) {
  if (!Strip) return false;
  // The finished(false) of the loading before may reach a handler that deletes this loader.
  const QPointer<TPWQtFolderLoader> self(this);
  Cancel();
  if (!self) return false;
  JoinWorker();
  TPWThumbnailArgs args = Args;
  if (args.MaxWidth <= 0 || args.MaxHeight <= 0) {
    // The strip's cells are scaled by its DPI: thumbnails made for them are sharp on a screen
    // of several device pixels per logical one.
    const double scale = Strip->ScaleFactor();
    args.MaxWidth = static_cast<int>(std::lround(Strip->ThumbWidth() * scale));
    args.MaxHeight = static_cast<int>(std::lround(Strip->ThumbHeight() * scale));
  }
  fTotal = static_cast<int>(Files.size());
  fDone = 0;
  unsigned generation;
  {
    std::scoped_lock lock(fState->Lock);
    generation = ++fState->Generation;
    fState->Handed = false;
    fState->Result = nullptr;
    fState->Strip = Strip;
    fState->Running = true;
  }
  fLink = std::make_unique<TPWQtControlLink>(Strip, [this]() {
    {
      std::scoped_lock lock(fState->Lock);
      fState->Strip = nullptr;
    }
    Cancel();
  });
  fState->Pipeline = std::make_unique<TPWThumbnailPipeline>(std::move(Files), args);
  TPWThumbnailPipeline* pipeline = fState->Pipeline.get();
  std::shared_ptr<TState> state = fState;
  fState->Consumer = std::thread([state, pipeline, generation]() {
    for (;;) {
      const TPWPipelineThumbnail* r = pipeline->Next();
      std::unique_lock lock(state->Lock);
      if (state->Generation != generation) return;
      state->Handed = true;
      state->Result = r;
      // Posted under the lock: the destructor moves the generation on under it before the
      // loader goes, so nothing is posted to a receiver being deleted.
      QCoreApplication::postEvent(state->Wake, new QEvent(static_cast<QEvent::Type>(LoaderWakeType())));
      if (!r) return;
      state->Taken.wait(lock, [&]() { return !state->Handed || state->Generation != generation; });
      if (state->Generation != generation) return;
    }
  });
  emit started(fTotal);
  return true;
}

void TPWQtFolderLoader::Deliver() {
  const TPWPipelineThumbnail* r;
  TPixwellMView* strip;
  unsigned generation;
  {
    // A wake-up from a loading cancelled since finds nothing handed.
    std::scoped_lock lock(fState->Lock);
    if (!fState->Handed) return;
    generation = fState->Generation;
    r = fState->Result;
    strip = fState->Strip;
  }
  if (!r) return Finish(true);
  // Taken out before anything runs that may cancel, start again or free the strip.
  const std::string file = r->FileName;
  const QString name = QString::fromStdString(file);
  const TPWThumbnailOutcome outcome = r->Outcome;
  QString reason = QString::fromStdString(r->FailureReason);
  // The strip's own events and every signal below reach handlers that may cancel, start again
  // or delete this loader: after each of them only the state kept here is read, and only
  // while the loader lives and the loading is the same.
  const std::shared_ptr<TState> state = fState;
  const QPointer<TPWQtFolderLoader> self(this);
  auto current = [&]() {
    if (!self) return false;
    std::scoped_lock lock(state->Lock);
    return state->Generation == generation;
  };
  int index = -1;
  bool refused = false;
  if (strip && outcome == ptoLoaded) {
    index = strip->AppendStoredImage(r->Bitmap, file);
    refused = index < 0;
    if (refused) reason = QString::fromStdString(strip->LastStoreError());
    if (!self) return;
  }
  {
    std::scoped_lock lock(state->Lock);
    if (state->Generation != generation) return;
    state->Handed = false;
  }
  state->Taken.notify_all();
  ++fDone;
  if (index >= 0) emit entryAppended(index, name);
  if ((outcome == ptoFailed || refused) && current()) emit fileFailed(name, reason);
  if (current()) emit progress(fDone, fTotal);
  // A store that refuses one thumbnail refuses the next ones too: the loading ends here
  // rather than go on making thumbnails that cannot be kept.
  if (refused && current()) Cancel();
}

void TPWQtFolderLoader::Finish(bool Completed) {
  {
    std::scoped_lock lock(fState->Lock);
    if (!fState->Running) return;
    fState->Running = false;
    ++fState->Generation;
    fState->Handed = false;
    fState->Strip = nullptr;
  }
  fState->Taken.notify_all();
  emit finished(Completed);
}

void TPWQtFolderLoader::Cancel() {
  {
    std::scoped_lock lock(fState->Lock);
    if (!fState->Running) return;
  }
  if (fState->Pipeline) fState->Pipeline->Stop();
  Finish(false);
}

bool TPWQtFolderLoader::Running() const {
  std::scoped_lock lock(fState->Lock);
  return fState->Running;
}
