// A strip filled from a folder: the thumbnails decoded on the pool, appended on the
// user-interface thread.
#include <QCollator>
#include <QDir>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_system.h"
#include "qt/qt.h"
#include "qt/pw_qt_link_internal.h"

// ---------------------------------------------------------------------------------------------
// TPWQtFolderLoader
// ---------------------------------------------------------------------------------------------

// The loader's consumer thread takes the pipeline's results in list order, copies each into a
// queue and goes on; the user-interface thread drains the queue in turns of a few
// milliseconds, so neither side waits for the other per thumbnail and the event loop keeps
// painting and taking input while a folder loads.
namespace {

int LoaderWakeType() {
  static const int type = QEvent::registerEventType();
  return type;
}

// One turn of the user-interface thread appends for at most this long, then lets the event
// loop run (a frame at 60 Hz leaves room for painting the new entries).
constexpr std::chrono::milliseconds kTurnBudget{4};
// After the first one, turns start at most once a frame: each repaints the strip, and a turn for
// every few thumbnails the threads finish would repaint it far more often than a screen shows.
constexpr std::chrono::milliseconds kTurnInterval{16};

// Results the consumer copies ahead of the user-interface thread at most: more than a turn
// appends, few enough that the copies stay a few megabytes at high device pixel ratios.
constexpr size_t kQueueLimit = 64;

// Receives the consumer's wake-ups on the user-interface thread. The wake-up carries no data:
// the results travel through the loader's locked queue.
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

// One listed file as the consumer hands it over; End marks the end of the list.
struct TPWQtLoaderItem {
  bool End = false;
  std::string FileName;
  TPWThumbnailOutcome Outcome = ptoSkipped;
  std::string Reason;
  std::unique_ptr<TPWBitmap> Bitmap;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
};

struct TPWQtFolderLoader::TState {
  std::mutex Lock;
  std::condition_variable Room;  // the queue has room again, or the loading ended
  unsigned Generation = 0;       // the loading the consumer works for; Cancel moves it on
  std::deque<TPWQtLoaderItem> Queue;
  bool WakePosted = false;       // a wake-up is on its way to the user-interface thread
  // User-interface thread only: when the next turn may start, and whether a timer waits for it.
  std::chrono::steady_clock::time_point NextTurn{};
  bool TurnTimer = false;
  std::unique_ptr<TPWThumbnailPipeline> Pipeline;
  std::thread Consumer;
  TPixwellMView* Strip = nullptr;
  bool Running = false;
  QObject* Wake = nullptr;  // a child of the loader: it goes after the consumer was joined

  // Under Lock: asks the user-interface thread for a turn unless one is on its way. Posted
  // under the lock: the destructor moves the generation on under it before the loader goes,
  // so nothing is posted to a receiver being deleted.
  void PostWakeLocked() {
    if (WakePosted) return;
    WakePosted = true;
    QCoreApplication::postEvent(Wake, new QEvent(static_cast<QEvent::Type>(LoaderWakeType())));
  }
};

TPWQtFolderLoader::TPWQtFolderLoader(QObject* Parent)
    : QObject(Parent), fState(std::make_shared<TState>()) {
  fState->Wake = new TLoaderWake(this, [this]() { Deliver(); });
  // A loader is made before the user picks a folder: the first pipeline's set-up is done now,
  // not between the click and the first thumbnail. Not before the application object, which
  // the image plugins the format registry loads are looked up through.
  if (QCoreApplication::instance()) TPWThumbnailPipeline::Prepare(Threads());
}

TPWQtFolderLoader::~TPWQtFolderLoader() {
  {
    std::scoped_lock lock(fState->Lock);
    ++fState->Generation;
    fState->Running = false;
  }
  if (fState->Pipeline) fState->Pipeline->Stop();
  fState->Room.notify_all();
  if (fState->Consumer.joinable()) fState->Consumer.join();
}

int TPWQtFolderLoader::Threads() const {
  if (fThreads > 0) return fThreads;
  const int setting = PWGlobalSettings().ThumbnailDecodeThreads;
  return setting > 0 ? setting : ProcessorCount();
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
  if (PWQtConventions().AdjustOrientation) args.AutoAdjustOrientation = true;
  // The strip blends a thumbnail by its alpha channel: a transparent picture keeps its frame.
  args.OpaqueOutline = true;
  fTotal = static_cast<int>(Files.size());
  fDone = 0;
  unsigned generation;
  {
    std::scoped_lock lock(fState->Lock);
    generation = ++fState->Generation;
    fState->Queue.clear();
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
  fState->Pipeline = std::make_unique<TPWThumbnailPipeline>(std::move(Files), args, Threads());
  TPWThumbnailPipeline* pipeline = fState->Pipeline.get();
  std::shared_ptr<TState> state = fState;
  fState->Consumer = std::thread([state, pipeline, generation]() {
    for (;;) {
      const TPWPipelineThumbnail* r = pipeline->Next();
      // The result lives only until the next Next(): what the strip needs is copied here,
      // off the user-interface thread.
      TPWQtLoaderItem item;
      item.End = r == nullptr;
      if (r) {
        item.FileName = r->FileName;
        item.Outcome = r->Outcome;
        item.Reason = r->FailureReason;
        item.OriginalWidth = r->OriginalWidth;
        item.OriginalHeight = r->OriginalHeight;
        if (r->Outcome == ptoLoaded) {
          try {
            item.Bitmap = std::make_unique<TPWBitmap>();
            item.Bitmap->AssignImage(r->Bitmap);
          } catch (...) {
            item.Outcome = ptoFailed;
            item.Reason = PWCaughtReason("TPWQtFolderLoader");
            item.Bitmap.reset();
          }
        }
      }
      std::unique_lock lock(state->Lock);
      state->Room.wait(lock, [&]() {
        return state->Queue.size() < kQueueLimit || state->Generation != generation;
      });
      if (state->Generation != generation) return;
      state->Queue.push_back(std::move(item));
      state->PostWakeLocked();
      if (!r) return;
    }
  });
  emit started(fTotal);
  return true;
}

void TPWQtFolderLoader::Deliver() {
  const std::shared_ptr<TState> state = fState;
  const QPointer<TPWQtFolderLoader> self(this);
  {
    // The first thumbnail and the end of the list are never held back.
    const auto now = std::chrono::steady_clock::now();
    bool ending;
    {
      std::scoped_lock lock(state->Lock);
      ending = !state->Queue.empty() && state->Queue.back().End;
    }
    if (fDone > 0 && !ending && now < state->NextTurn) {
      if (!state->TurnTimer) {
        state->TurnTimer = true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(state->NextTurn - now);
        QTimer::singleShot(wait, state->Wake, [this, state] {
          state->TurnTimer = false;
          Deliver();
        });
      }
      return;  // the wake-up stays posted: the timer's turn takes what is queued meanwhile
    }
    state->NextTurn = now + kTurnInterval;
  }
  unsigned generation;
  {
    std::scoped_lock lock(state->Lock);
    state->WakePosted = false;
    generation = state->Generation;
  }
  // The strip's own events and every signal below reach handlers that may cancel, start again
  // or delete this loader: after each of them only the state kept here is read, and only
  // while the loader lives and the loading is the same.
  auto current = [&]() {
    if (!self) return false;
    std::scoped_lock lock(state->Lock);
    return state->Generation == generation;
  };
  const auto turnEnd = std::chrono::steady_clock::now() + kTurnBudget;
  for (;;) {
    TPWQtLoaderItem item;
    TPixwellMView* strip;
    {
      std::scoped_lock lock(state->Lock);
      // A wake-up from a loading cancelled since finds nothing queued.
      if (state->Generation != generation || state->Queue.empty()) return;
      if (std::chrono::steady_clock::now() >= turnEnd) {
        // The rest waits for the next turn, after the event loop had its own.
        state->PostWakeLocked();
        return;
      }
      item = std::move(state->Queue.front());
      state->Queue.pop_front();
      strip = state->Strip;
    }
    state->Room.notify_all();
    if (item.End) return Finish(true);
    if (!DeliverOne(item, strip, current)) return;
    if (fDone == 1) {
      // The first thumbnail is painted before the turn goes on appending the ones behind it.
      std::scoped_lock lock(state->Lock);
      if (!state->Queue.empty()) state->PostWakeLocked();
      return;
    }
  }
}

bool TPWQtFolderLoader::DeliverOne(TPWQtLoaderItem& Item, TPixwellMView* Strip,
                                   const std::function<bool()>& Current) {
  const QPointer<TPWQtFolderLoader> self(this);
  const std::shared_ptr<TState> state = fState;
  const QString name = QString::fromStdString(Item.FileName);
  QString reason = QString::fromStdString(Item.Reason);
  const bool loaded = Item.Outcome == ptoLoaded;
  if (!loaded && reason.isEmpty()) reason = QStringLiteral("Unable to load ") + name;
  int index = -1;
  bool refused = false;
  if (Strip && (loaded || fKeepFailedEntries)) {
    // The strip's own flag stays the program's: new entries are left unselected only for the
    // one append.
    const TPWMultiSelectionOptions options = Strip->MultiSelectionOptions();
    const bool quiet = !PWQtConventions().SelectNewEntries && !(options & pwmoDontSelectOnAdd);
    if (quiet) Strip->SetMultiSelectionOptions(options | pwmoDontSelectOnAdd);
    if (loaded) {
      index = Strip->AppendStoredImage(Item.Bitmap.get(), Item.FileName);
      refused = index < 0;
      if (refused && self && state->Strip) reason = QString::fromStdString(Strip->LastStoreError());
    } else {
      // The strip draws an entry without pixels as its placeholder; the reason is its hint.
      index = Strip->AppendImage();
      if (self && state->Strip && index >= 0) {
        Strip->SetImageFileName(index, Item.FileName);
        Strip->SetImageInfoText(index, Item.Reason.empty() ? reason.toStdString() : Item.Reason);
      }
    }
    if (!self) return false;
    if (state->Strip && index >= 0 && loaded) {
      Strip->SetImageOriginalWidth(index, Item.OriginalWidth);
      Strip->SetImageOriginalHeight(index, Item.OriginalHeight);
    }
    if (quiet && state->Strip) Strip->SetMultiSelectionOptions(Strip->MultiSelectionOptions() & ~pwmoDontSelectOnAdd);
  }
  if (!Current()) return false;
  ++fDone;
  if (index >= 0) emit entryAppended(index, name);
  if ((!loaded || refused) && Current()) emit fileFailed(name, reason);
  if (Current()) emit progress(fDone, fTotal);
  // A store that refuses one thumbnail refuses the next ones too: the loading ends here
  // rather than go on making thumbnails that cannot be kept.
  if (refused && Current()) Cancel();
  return Current();
}

void TPWQtFolderLoader::Finish(bool Completed) {
  {
    std::scoped_lock lock(fState->Lock);
    if (!fState->Running) return;
    fState->Running = false;
    ++fState->Generation;
    fState->Queue.clear();
    fState->Strip = nullptr;
  }
  fState->Room.notify_all();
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

TPWQtConventionsOptions& PWQtConventions() {
  static TPWQtConventionsOptions options;
  return options;
}

void PWQtUseQtConventions(bool On) {
  TPWQtConventionsOptions& o = PWQtConventions();
  o.AdjustOrientation = On;
  o.SelectNewEntries = !On;
  o.WheelUpZoomsIn = On;
  // The view and every other load through the library's input/output objects read this.
  PWIOSettings().IOParamDefaults.EnableAdjustOrientation = On;
}
