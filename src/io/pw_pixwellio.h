// TPixwellIO: the component through which image files reach a bitmap. It owns the parameters
// of the next and the last load, chooses the reader (by extension, by content), runs it into its
// target bitmap and tells an attached view before and after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/pw_ioparams.h"
#include "io/pw_registry.h"
#include "platform/pw_controls.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"

class TPWBitmap;
class TPixwellIO;

// Notifications sent to an attached view.
enum TPWIOWorkType : uint8_t {
  pwftBeforeLoad = 0,
  pwftAfterLoad = 1,
  pwftBeforeSave = 2,
  pwftAfterSave = 3,
  pwftBeforeAcquire = 4,
  pwftAfterAcquire = 5,
  pwftBeforeOther = 6,
  pwftAfterOther = 7,
  pwftAborted = 8,
};

// What the component is doing now.
enum TPWTask : uint8_t { pwtUnknown, pwtLoading, pwtSaving, pwtOtherIO, pwtAcquisition, pwtProcessing };

// Messages posted to the attached view's window from the component's asynchronous threads.
constexpr uint32_t PW_IO_UPDATE = 8024;       // update the view
constexpr uint32_t PW_IO_WORKNOTIFY = 8026;   // work start or end; WParam: TPWIOWorkType
constexpr uint32_t PW_IO_PROGRESS = 8046;     // WParam: percentage
constexpr uint32_t PW_IO_FINISHWORK = 8047;   // the finish-work event

// The calls the component makes on the view it is attached to. The single-image view implements
// this; the component only ever talks to a view through it.
class IPWIOOwner {
public:
  virtual ~IPWIOOwner() = default;
  // The view's bitmap (the bitmap of its current layer); nullptr when it has none.
  virtual TPWBitmap* IOOwnerBitmap() = 0;
  // Multi-image views are never attached.
  virtual bool IOOwnerIsMultiView() const { return false; }
  // A TPixwellView (receives the I/O notifications and mirrors the progress task).
  virtual bool IOOwnerIsPixwellView() const { return true; }
  virtual bool IOOwnerHasParent() const = 0;
  // Posts Msg to the view's window, creating its handle through the user-interface thread first
  // when it does not exist yet.
  virtual void IOOwnerPostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) = 0;
  // Before a load: wait for the view's own asynchronous image loading (unless FromIOThread),
  // make layer 0 current when the current layer has no bitmap; returns the target bitmap
  // (nullptr: the current layer has none).
  virtual TPWBitmap* IOOwnerPrepareTarget(bool FromIOThread) = 0;
  // Whether the view loads asynchronously and its current layer is layer 0.
  virtual bool IOOwnerLoadsAsyncOnLayer0() const { return false; }
  virtual int IOOwnerLayersCount() const { return 1; }
  virtual void IOOwnerSetModified(bool Value) = 0;
  // Update reason pwurIO, Update, then the image-change handling.
  virtual void IOOwnerUpdateFromIO() = 0;
  virtual void IOOwnerIONotify(TPWIOWorkType WorkType) = 0;
  virtual void IOOwnerSetProgressTask(TPWTask Task) = 0;
  // Bitmap-change callback: called whenever the view replaces its bitmap. Returns a handle.
  virtual void* IOOwnerAddBitmapChangeCallback(std::function<void()> Callback) = 0;
  virtual void IOOwnerRemoveBitmapChangeCallback(void* Handle) = 0;
};

// A read-only buffered view of another stream. Positions are relative to where the source stood
// when wrapped (position 0 is that point), which lets a reader treat an embedded image as a file.
class TPWBufferedReadStream : public TStream {
public:
  TPWBufferedReadStream(TStream* Source, int BufferSize, bool RelativePosition);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

private:
  TStream* fSource;
  int64_t fBase = 0;          // source position of our position 0
  int64_t fSize = 0;          // our size
  int64_t fPos = 0;           // our position
  int64_t fBufStart = 0;      // our position of fBuffer[0]
  std::vector<uint8_t> fBuffer;
  size_t fBufLen = 0;
};

// A thread that runs one load of the component asynchronously.
class TPWIOThread {
public:
  TPWIOThread(TPixwellIO* Owner, std::function<void()> Work);
  ~TPWIOThread();
  std::thread::id Id() const { return fThread.get_id(); }

private:
  std::thread fThread;
};

class TPixwellIO : public TComponent {
public:
  explicit TPixwellIO(TComponent* Owner = nullptr);
  // Create(nil) with Bitmap attached.
  static TPixwellIO* CreateFromBitmap(TPWBitmap* Bitmap);
  ~TPixwellIO() override;

  // ---- targets ----
  TPWBitmap* AttachedPWBitmap() const { return fPWBitmap.load(); }
  void SetAttachedPWBitmap(TPWBitmap* Value);
  IPWIOOwner* AttachedPixwell() const { return fPixwellView; }
  // Raises EPWException "PWBitmap invalid!" for a view without bitmap.
  void SetAttachedPixwell(IPWIOOwner* View);
  // The bitmap loads write into.
  TPWBitmap* IEBitmap() const { return fPWBitmap.load(); }

  // ---- loading ----
  virtual bool LoadFromFile(const std::string& FileName, bool bCheckUnknown);
  virtual bool LoadFromFile(const std::string& FileName, TIOFileType FileFormat);
  bool LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat);
  bool LoadFromFileAuto(const std::string& FileName);
  bool LoadFromFileJpeg(const std::string& FileName);
  // Honours the component's own 12-byte stream header before the JPEG data.
  bool LoadFromStreamJpeg(TStream* Stream);
  bool LoadFromFileWIC(const std::string& FileName, TIOFileType FileFormat);
  bool LoadFromStreamWIC(TStream* Stream, TIOFileType FileFormat);
  // Readers of this build that do not exist (URLs, portable devices): they report failure.
  virtual bool LoadFromURL(const std::string& URL);
  virtual bool LoadFromStream(TStream* Stream, TIOFileType FileType);

  void Update();
  void WaitThreads(bool AbortAll);
  // Drops every link to an attached view that goes away.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- properties ----
  TIOParams* Params() const { return fParams.get(); }
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool v) { fWicFastLoading = v; }
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool v) { fAborting.store(v); }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool v) { fAutoAdjustDPI = v; }
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool v) { fAsyncMode = v; }
  TPWTask ProgressTask() const { return fProgressTask.load(); }
  // Why the last load failed: the decoder's or the imaging component's message, or the
  // component's own ("Cannot open file ...", "unknown format"). Emptied when a load starts and
  // when it succeeds.
  std::string LastError() const;

  TPWProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // ---- notifications (also used by readers that run in this component's frame) ----
  void NotifyWorkStart(TPWIOWorkType WorkType);
  void NotifyWorkEnd(TPWIOWorkType WorkType);
  // The component's own progress dispatcher (fOnIntProgress).
  void DoIntProgress(TObject* Sender, int Percentage);
  bool InAsyncThread();

  // Splits "name::index"; Index 0 when there is no suffix or it is not a number.
  static std::string SplitImageIndex(const std::string& FileName, int& Index);
  // The archive file when FileName points into one (an existing file), else FileName.
  static std::string ArchiveContainerName(const std::string& FileName);

private:
  friend class TPWIOThread;
  friend class TPWLoadEntry;
  enum TReadKind : uint8_t { rkJpeg, rkWic, rkWicAsReader };

  void CheckTargetBitmap(bool CheckEmpty);
  bool PrepareTargetBitmap();
  void InitProgress(TProgressRec& Rec);
  bool ReadJpegIntoBitmap(TStream* Stream, bool UseStreamHeader, const std::string& FileName);
  bool ReadWicIntoBitmap(TStream* Stream, const std::string& FileName, TIOFileType FileFormat,
                         bool RaiseOnEmpty);
  bool LoadFromFileWICEx(const std::string& FileName, TIOFileType FileFormat, bool RaiseOnEmpty);
  bool HandOffToThread(std::function<void()> Work);
  bool ShouldHandOff();
  bool Dispatch(const std::string& Name, TPWFileFormatInfo* Info);
  bool RunPlugInReader(const std::string& Name, TPWReadImageStream Reader);
  bool NoReader(const char* Reason = "unknown format");
  // Keeps Reason as LastError unless the current load kept one already.
  void SetLastError(const std::string& Reason);
  // Opens FileName for reading; a failure is kept as LastError before it is raised.
  std::unique_ptr<TFileStream> OpenForReading(const std::string& FileName);
  // After a read frame: keeps Reason (or a general one) on failure, clears on success.
  bool FinishRead(const std::string& Reason);
  bool IsPortableDevicePath(const std::string& Name) const;
  void ClearModified();
  void DetachView();
  void SetView(IPWIOOwner* View);
  void ThreadFinished(std::thread::id Id);

  std::unique_ptr<TIOParams> fParams;
  // Reassigned by the attached view's bitmap-change callback while a thread may be loading: each
  // load works on the target it took at its start.
  std::atomic<TPWBitmap*> fPWBitmap{nullptr};
  std::unique_ptr<TPWBitmap> fOwnBitmap;  // set while fPWBitmapCreated
  bool fPWBitmapCreated = false;
  IPWIOOwner* fPixwellView = nullptr;
  // The attached view as a component (nullptr when it is none); compared only, never called,
  // because its free notification arrives while it is being destroyed.
  TComponent* fPixwellViewComponent = nullptr;
  void* fPixwellViewChangeHandle = nullptr;
  bool fAutoAdjustDPI = false;
  std::vector<std::unique_ptr<TPWIOThread>> fAsyncThreads;
  std::vector<std::thread::id> fAsyncThreadIds;
  std::condition_variable_any fAsyncThreadsFinishEvent;
  bool fAsyncThreadsFinishSignalled = false;
  TCriticalSection fAsyncThreadsCS;
  bool fAsyncMode = false;
  bool fWicFastLoading = false;
  std::atomic<bool> fAborting{false};
  TPWProgressEvent fOnIntProgress;
  // Written by the component's threads, read by the user-interface thread.
  std::atomic<TPWTask> fProgressTask{pwtUnknown};
  std::atomic<int> fLastPercentage{-1};  // last percentage dispatched during the current work
  mutable std::mutex fLastErrorLock;
  std::string fLastError;
};
