// A strip filled from a folder: the thumbnails decoded on the pool, appended on the
// user-interface thread.
#include <QDir>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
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

// The extensions the loader lists, lower case: the formats every build reads.
bool HasImageExtension(const char* Name) {
  const char* dot = std::strrchr(Name, '.');
  if (!dot || std::strlen(dot + 1) > 4) return false;
  char ext[5] = {};
  for (int i = 0; dot[1 + i]; ++i) {
    const char c = dot[1 + i];
    ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr const char* kExtensions[] = {"jpg", "jpeg", "jpe", "png", "bmp",
                                                "gif", "tif", "tiff", "webp"};
  for (const char* e : kExtensions)
    if (std::strcmp(ext, e) == 0) return true;
  return false;
}

// A key whose byte order is the order people expect of file names: letters regardless of
// case, and runs of digits by their value (IMG_9 before IMG_10). A run becomes '0', its length
// without leading zeros, then its digits, so a longer number sorts after a shorter one and a
// run still sorts among the other characters where a digit would.
std::string NaturalKey(const char* Name) {
  std::string key;
  key.reserve(std::strlen(Name) + 8);
  for (const char* c = Name; *c;) {
    if (*c >= '0' && *c <= '9') {
      while (*c == '0' && c[1] >= '0' && c[1] <= '9') ++c;
      const char* start = c;
      while (*c >= '0' && *c <= '9') ++c;
      key += '0';
      key += static_cast<char>(std::min<ptrdiff_t>(c - start, 255));
      key.append(start, c);
      continue;
    }
    key += *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    ++c;
  }
  return key;
}

// Whether the entry is a file, or a link to one: the directory's own type answers without
// looking at the inode, which a folder of a million names cannot afford for every entry.
bool IsFileEntry(int DirFd, const dirent* Entry) {
  if (Entry->d_type == DT_REG) return true;
  if (Entry->d_type != DT_LNK && Entry->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return fstatat(DirFd, Entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The image files of Folder (absolute, without a trailing slash) in natural name order; hidden
// names are left out. Stopped is asked now and then and ends the listing early (empty).
// The first 16 bytes of Key as two big-endian numbers: comparing them orders most keys without
// looking at the strings, which a million comparisons of strings each cost.
std::pair<uint64_t, uint64_t> KeyPrefix(const std::string& Key) {
  uint64_t part[2] = {0, 0};
  for (size_t i = 0; i < 16 && i < Key.size(); ++i)
    part[i / 8] |= uint64_t{static_cast<unsigned char>(Key[i])} << (56 - 8 * (i % 8));
  return {part[0], part[1]};
}

std::vector<std::string> ListFolderImages(const std::string& Folder,
                                          const std::function<bool()>& Stopped) {
  // Names and keys of camera files fit in a string's own room: the whole path is made once,
  // after sorting, so a million names cost no allocation until then.
  std::vector<std::string> names, keys;
  DIR* d = ::opendir(Folder.c_str());
  if (!d) return {};
  const int dirFd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || !HasImageExtension(e->d_name) || !IsFileEntry(dirFd, e)) continue;
    names.emplace_back(e->d_name);
    keys.push_back(NaturalKey(e->d_name));
    if (names.size() % 4096 == 0 && Stopped && Stopped()) break;
  }
  ::closedir(d);
  if (Stopped && Stopped()) return {};
  struct TOrder {
    std::pair<uint64_t, uint64_t> Prefix;
    uint32_t Index;
  };
  std::vector<TOrder> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) order[i] = {KeyPrefix(keys[i]), static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const TOrder& a, const TOrder& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    const int byKey = keys[a.Index].compare(keys[b.Index]);
    return byKey != 0 ? byKey < 0 : names[a.Index] < names[b.Index];
  });
  std::vector<std::string>().swap(keys);
  const std::string prefix = Folder == "/" ? Folder : Folder + "/";
  std::vector<std::string> files;
  files.reserve(names.size());
  for (const TOrder& o : order) {
    const std::string& name = names[o.Index];
    std::string& path = files.emplace_back();
    path.reserve(prefix.size() + name.size());
    path.append(prefix).append(name);
  }
  return files;
}

}  // namespace

// One listed file as the consumer hands it over; End marks the end of the list. In on-demand
// mode the one item is the folder's listing (Listing, with every name in Names).
struct TPWQtLoaderItem {
  bool End = false;
  bool Listing = false;
  std::vector<std::string> Names;
  std::string FileName;
  TPWThumbnailOutcome Outcome = ptoSkipped;
  std::string Reason;
  std::unique_ptr<TPWBitmap> Bitmap;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  bool FromCache = false;  // the thumbnail came from the cache, the photo not decoded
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

  // On-demand mode, the user-interface thread's alone: the names to append and the next one.
  bool OnDemand = false;
  bool Listed = false;
  std::vector<std::string> Names;
  size_t NextName = 0;
  // The strip a batch of names holds locked (LockUpdate), and whether the batch made it leave
  // new entries unselected; whoever ends the loading while a batch runs (a handler cancelling
  // or deleting the loader) gives both back, so the strip never stays locked.
  TPixwellMView* LockedStrip = nullptr;
  bool QuietSet = false;

  void ReleaseStrip() {
    TPixwellMView* strip = std::exchange(LockedStrip, nullptr);
    if (!strip) return;
    if (std::exchange(QuietSet, false))
      strip->SetMultiSelectionOptions(strip->MultiSelectionOptions() & ~pwmoDontSelectOnAdd);
    strip->UnlockUpdate();
  }
  void DropNames() {
    Listed = false;
    NextName = 0;
    std::vector<std::string>().swap(Names);
  }

  // Under Lock: asks the user-interface thread for a turn unless one is on its way. Posted
  // under the lock: the destructor moves the generation on under it before the loader goes,
  // so nothing is posted to a receiver being deleted. At low priority, as Qt posts its paints:
  // the strip repaints between two turns instead of after several.
  void PostWakeLocked() {
    if (WakePosted) return;
    WakePosted = true;
    QCoreApplication::postEvent(Wake, new QEvent(static_cast<QEvent::Type>(LoaderWakeType())),
                                Qt::LowEventPriority);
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
  // Deleted from a handler the strip called inside a batch of names.
  if (fState->Strip) fState->ReleaseStrip();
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
  if (Folder.isEmpty()) return {};
  return ListFolderImages(QDir(Folder).absolutePath().toStdString(), {});
}

bool TPWQtFolderLoader::StartFolder(TPixwellMView* Strip, const QString& Folder,
                                    const TPWThumbnailArgs& Args) {
  // A folder of a million names takes a while to list: in on-demand mode that happens on the
  // loader's own thread, so the window stays responsive from the first moment.
  if (fOnDemand) return Begin(Strip, {}, &Folder, Args);
  return Start(Strip, ImageFilesOf(Folder), Args);
}

void TPWQtFolderLoader::JoinWorker() {
  if (fState->Consumer.joinable()) fState->Consumer.join();
  fState->Pipeline.reset();
}

bool TPWQtFolderLoader::Start(TPixwellMView* Strip, std::vector<std::string> Files,
                              const TPWThumbnailArgs& Args) {
  return Begin(Strip, std::move(Files), nullptr, Args);
}

bool TPWQtFolderLoader::Begin(TPixwellMView* Strip, std::vector<std::string> Files,
                              const QString* Folder, const TPWThumbnailArgs& Args) {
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
  // The pipeline reads and writes the cache on its decode threads.
  args.Cache = fCache;
  fTotal = static_cast<int>(Files.size());
  fDone = 0;
  fFromCache = 0;
  unsigned generation;
  {
    std::scoped_lock lock(fState->Lock);
    generation = ++fState->Generation;
    fState->Queue.clear();
    fState->Strip = Strip;
    fState->Running = true;
  }
  fState->OnDemand = fOnDemand;
  fState->DropNames();
  fLink = std::make_unique<TPWQtControlLink>(Strip, [this]() {
    {
      std::scoped_lock lock(fState->Lock);
      fState->Strip = nullptr;
    }
    // A freed strip is not unlocked.
    fState->LockedStrip = nullptr;
    fState->QuietSet = false;
    Cancel();
  });
  if (fOnDemand) return BeginOnDemand(Strip, std::move(Files), Folder, generation);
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
        item.FromCache = r->CacheOutcome == pclHit;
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
    // The first thumbnail and the end of the list are never held back, and neither is a full
    // queue: the decode threads wait for it (thumbnails from the cache come faster than a turn a
    // frame takes them), and the turn is still posted below painting and input.
    const auto now = std::chrono::steady_clock::now();
    bool ending, full;
    {
      std::scoped_lock lock(state->Lock);
      ending = !state->Queue.empty() && state->Queue.back().End;
      full = state->Queue.size() >= kQueueLimit;
    }
    if (fDone > 0 && !ending && !full && now < state->NextTurn) {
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
  if (state->OnDemand) return DeliverNames(turnEnd, current);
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

bool TPWQtFolderLoader::BeginOnDemand(TPixwellMView* Strip, std::vector<std::string> Files,
                                      const QString* Folder, unsigned Generation) {
  const std::shared_ptr<TState> state = fState;
  // The strip makes the thumbnails itself, as its entries come into view: on the library's
  // pool, as many at once as the loader would decode, through the loader's cache.
  Strip->SetThreadPoolSize(Threads());
  Strip->SetThumbnailCache(fCache);
  if (Folder) {
    fTotal = 0;
    const std::string folder =
        Folder->isEmpty() ? std::string() : QDir(*Folder).absolutePath().toStdString();
    fState->Consumer = std::thread([state, folder, Generation]() {
      TPWQtLoaderItem item;
      item.Listing = true;
      if (!folder.empty())
        item.Names = ListFolderImages(folder, [&]() {
          std::scoped_lock lock(state->Lock);
          return state->Generation != Generation;
        });
      std::scoped_lock lock(state->Lock);
      if (state->Generation != Generation) return;
      state->Queue.push_back(std::move(item));
      state->PostWakeLocked();
    });
    return true;
  }
  state->Names = std::move(Files);
  state->Listed = true;
  emit started(fTotal);
  std::scoped_lock lock(state->Lock);
  // A handler of started may have cancelled or started again.
  if (state->Generation == Generation) state->PostWakeLocked();
  return true;
}

void TPWQtFolderLoader::DeliverNames(std::chrono::steady_clock::time_point TurnEnd,
                                     const std::function<bool()>& Current) {
  // Current() says whether this loader still lives and runs the same loading: after each call
  // that reaches a handler only the state kept here is read until it said so.
  const std::shared_ptr<TState> state = fState;
  if (!state->Listed) {
    TPWQtLoaderItem item;
    {
      std::scoped_lock lock(state->Lock);
      if (state->Queue.empty()) return;
      item = std::move(state->Queue.front());
      state->Queue.pop_front();
    }
    state->Names = std::move(item.Names);
    state->Listed = true;
    fTotal = static_cast<int>(state->Names.size());
    emit started(fTotal);
    if (!Current()) return;
  }
  TPixwellMView* strip;
  {
    std::scoped_lock lock(state->Lock);
    strip = state->Strip;
  }
  if (!strip) return;
  // Building each name's QString costs more than appending its entry: only for a listener.
  const bool announce =
      isSignalConnected(QMetaMethod::fromSignal(&TPWQtFolderLoader::entryAppended));
  // The names of a turn go in under one LockUpdate: the strip lays out the batch once, then
  // repaints (and queues what is in view for loading) before the next turn.
  const TPWMultiSelectionOptions options = strip->MultiSelectionOptions();
  const bool quiet = !PWQtConventions().SelectNewEntries && !(options & pwmoDontSelectOnAdd);
  if (quiet) strip->SetMultiSelectionOptions(options | pwmoDontSelectOnAdd);
  state->QuietSet = quiet;
  state->LockedStrip = strip;
  strip->LockUpdate();
  const bool select = !(strip->MultiSelectionOptions() & pwmoDontSelectOnAdd);
  for (int n = 1; state->NextName < state->Names.size(); ++n) {
    // Reading the clock costs more than an append: every few entries.
    if (n % 64 == 0 && std::chrono::steady_clock::now() >= TurnEnd) break;
    std::string& name = state->Names[state->NextName++];
    const int index = strip->AppendImage(name, true, {}, {}, {}, select);
    if (!Current()) return;  // whoever ended the loading gave the strip back
    ++fDone;
    if (announce) {
      emit entryAppended(index, QString::fromStdString(name));
      if (!Current()) return;
    }
    // The strip keeps its own copy: the listing shrinks as the strip grows.
    std::string().swap(name);
  }
  state->ReleaseStrip();
  if (!Current()) return;
  emit progress(fDone, fTotal);
  if (!Current()) return;
  if (state->NextName < state->Names.size()) {
    std::scoped_lock lock(state->Lock);
    state->PostWakeLocked();
    return;
  }
  Finish(true);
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
  if (index >= 0 && !refused && Item.FromCache) ++fFromCache;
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
  fState->ReleaseStrip();
  fState->DropNames();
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
