/// \file
/// TPixwellIO: the component through which image files reach a bitmap. It owns the parameters
/// of the next and the last load, chooses the reader (by extension, by content), runs it into its
/// target bitmap and tells an attached view before and after.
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

/// Notifications sent to an attached view (IPWIOOwner::IOOwnerIONotify, PW_IO_WORKNOTIFY):
/// pwftBeforeX when a kind of work starts, pwftAfterX when it ends, pwftAborted when a load found
/// no reader.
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

/// What the component is doing now: nothing known, loading, saving, other input/output,
/// acquisition, or (for the processing component) processing.
enum TPWTask : uint8_t { pwtUnknown, pwtLoading, pwtSaving, pwtOtherIO, pwtAcquisition, pwtProcessing };

// Messages posted to the attached view's window from the component's asynchronous threads.
constexpr uint32_t PW_IO_UPDATE = 8024;       ///< update the view
constexpr uint32_t PW_IO_WORKNOTIFY = 8026;   ///< work start or end; WParam: TPWIOWorkType
constexpr uint32_t PW_IO_PROGRESS = 8046;     ///< WParam: percentage
constexpr uint32_t PW_IO_FINISHWORK = 8047;   ///< the finish-work event

/// The calls the component makes on the view it is attached to. The single-image view implements
/// this; the component only ever talks to a view through it.
class IPWIOOwner {
public:
  virtual ~IPWIOOwner() = default;
  /// The view's bitmap (the bitmap of its current layer); nullptr when it has none.
  virtual TPWBitmap* IOOwnerBitmap() = 0;
  /// Whether this is a multi-image view; such views are never attached.
  virtual bool IOOwnerIsMultiView() const { return false; }
  /// A TPixwellView (receives the I/O notifications and mirrors the progress task).
  virtual bool IOOwnerIsPixwellView() const { return true; }
  /// Whether the view has a parent window (without one, nothing is posted or notified).
  virtual bool IOOwnerHasParent() const = 0;
  /// Posts Msg to the view's window, creating its handle through the user-interface thread first
  /// when it does not exist yet.
  virtual void IOOwnerPostMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) = 0;
  /// Before a load: wait for the view's own asynchronous image loading (unless FromIOThread),
  /// make layer 0 current when the current layer has no bitmap; returns the target bitmap
  /// (nullptr: the current layer has none).
  virtual TPWBitmap* IOOwnerPrepareTarget(bool FromIOThread) = 0;
  /// Whether the view loads asynchronously and its current layer is layer 0.
  virtual bool IOOwnerLoadsAsyncOnLayer0() const { return false; }
  /// Number of the view's layers.
  virtual int IOOwnerLayersCount() const { return 1; }
  /// Sets the view's modified flag (cleared after a load into a single-layer view).
  virtual void IOOwnerSetModified(bool Value) = 0;
  /// Update reason pwurIO, Update, then the image-change handling.
  virtual void IOOwnerUpdateFromIO() = 0;
  /// Tells the view of a work start or end, on the calling thread.
  virtual void IOOwnerIONotify(TPWIOWorkType WorkType) = 0;
  /// Mirrors the component's progress task in the view.
  virtual void IOOwnerSetProgressTask(TPWTask Task) = 0;
  /// Bitmap-change callback: called whenever the view replaces its bitmap. Returns a handle.
  virtual void* IOOwnerAddBitmapChangeCallback(std::function<void()> Callback) = 0;
  /// Removes the callback that IOOwnerAddBitmapChangeCallback returned Handle for.
  virtual void IOOwnerRemoveBitmapChangeCallback(void* Handle) = 0;
};

/// A read-only buffered view of another stream. Positions are relative to where the source stood
/// when wrapped (position 0 is that point), which lets a reader treat an embedded image as a file.
/// The source must outlive the wrapper; the wrapper moves the source's position as it reads.
class TPWBufferedReadStream : public TStream {
public:
  /// Wraps Source with a read buffer of BufferSize bytes (at least 1). RelativePosition: position
  /// 0 is the source's current position; else positions are the source's own.
  TPWBufferedReadStream(TStream* Source, int BufferSize, bool RelativePosition);
  /// Reads up to Count bytes; returns the number read (less at the end or when the source fails).
  int64_t Read(void* Buffer, int64_t Count) override;
  /// Writes nothing: returns 0.
  int64_t Write(const void* Buffer, int64_t Count) override;
  /// Moves the position (never below 0) and returns it.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  /// The source's size less the wrapped starting point.
  int64_t Size() override;

private:
  TStream* fSource;
  int64_t fBase = 0;          ///< source position of our position 0
  int64_t fSize = 0;          ///< our size
  int64_t fPos = 0;           ///< our position
  int64_t fBufStart = 0;      ///< our position of fBuffer[0]
  std::vector<uint8_t> fBuffer;
  size_t fBufLen = 0;
};

/// A thread that runs one load of the component asynchronously. Created by the component only.
class TPWIOThread {
public:
  /// Starts the thread: it waits until Owner has registered it, runs Work and tells Owner it
  /// finished. What Work raises has nobody to go to: its reason becomes Owner's LastError (unless
  /// the load kept one already). Raises std::system_error when no thread can be created.
  TPWIOThread(TPixwellIO* Owner, std::function<void()> Work);
  /// Joins the thread (detaches it when called on the thread itself).
  ~TPWIOThread();
  /// The thread's id.
  std::thread::id Id() const { return fThread.get_id(); }

private:
  std::thread fThread;
};

/// The image input/output component. It loads into a target: its own bitmap (the default), an
/// attached bitmap (AttachedPWBitmap) or the current bitmap of an attached view
/// (AttachedPixwell). Params holds the settings of the next load and describes the last one.
///
/// Failures: a load that fails returns false and keeps its reason in LastError; a missing target
/// bitmap, a file that cannot be opened and a few refusals raise instead (each load entry says
/// which). Progress reaches OnProgress; the end of every load fires OnFinishWork.
///
/// Thread rules: configure the component and start loads from the user-interface thread, one
/// load at a time. With AsyncMode on and a target that is not the component's own bitmap, a load
/// runs on a thread of its own: the call returns true at once, the notifications, progress and
/// the finish event reach the attached view's window as posted messages (without a view that
/// has a parent window, OnProgress and OnFinishWork are called on the load's thread), and
/// WaitThreads waits for the result; a load that raised on its thread leaves the reason in
/// LastError. LastError, Aborting and ProgressTask may be read from any
/// thread, and SetAborting(true) from any thread cancels.
class TPixwellIO : public TComponent {
public:
  /// Creates the component with its own empty target bitmap and default parameters.
  explicit TPixwellIO(TComponent* Owner = nullptr);
  /// Creates a component without owner that loads into Bitmap (the caller frees both).
  static TPixwellIO* CreateFromBitmap(TPWBitmap* Bitmap);
  /// Waits for the component's threads (without aborting them) and detaches from the view.
  ~TPixwellIO() override;

  // ---- targets ----
  /// The bitmap loads write into. Setting a bitmap frees the component's own one and detaches
  /// the view; nullptr while a view is attached is ignored. The bitmap must outlive the
  /// component or be detached first.
  ///@{
  TPWBitmap* AttachedPWBitmap() const { return fPWBitmap.load(); }
  void SetAttachedPWBitmap(TPWBitmap* Value);
  ///@}
  /// The view whose current bitmap loads write into (nullptr: none). Setting a view follows its
  /// bitmap changes; nullptr detaches and gives the component a new bitmap of its own;
  /// multi-image views are ignored. A view that is destroyed detaches itself.
  /// The setter raises EPWException "PWBitmap invalid!" for a view without bitmap.
  ///@{
  IPWIOOwner* AttachedPixwell() const { return fPixwellView; }
  void SetAttachedPixwell(IPWIOOwner* View);
  ///@}
  /// The bitmap loads write into (the same as AttachedPWBitmap).
  TPWBitmap* IEBitmap() const { return fPWBitmap.load(); }

  // ---- loading ----
  /// Loads FileName into the target, choosing the format by the extension (an archive path by
  /// the archive's). When that fails or the extension is unknown and bCheckUnknown is set, the
  /// format the content names is tried. A "name::index" suffix sets Params->ImageIndex first.
  /// Returns whether the image was read; "unknown format" in LastError when no format was found
  /// (the file's error instead when its content could not be read). A portable-device path
  /// ("WPD:..." or a device namespace path that names no drive) cannot be read in this build:
  /// false, with "no reader for portable devices" in LastError and no notification (here and in
  /// the other form).
  /// Raises what LoadFromFile(FileName, FileFormat) raises.
  virtual bool LoadFromFile(const std::string& FileName, bool bCheckUnknown);
  /// Loads FileName as FileFormat (ioUnknown: the format the content names). Returns whether the
  /// image was read; false with a reason in LastError when no reader exists for the format
  /// ("unknown format", "no reader for this format") or the read failed (the decoder's message,
  /// or "Read Error"). Raises EPWException "Bitmap is not valid" without target bitmap, "Active
  /// layer does not contain a bitmap" for a view without one, EFOpenError ("Cannot open file
  /// ...") when the file cannot be opened, EPWException "Read Error" when the imaging component,
  /// as the format's own reader, read nothing, and EPWException "PWVect is Unavailable" for
  /// vector files. Params is reset before the read and describes the file after it.
  virtual bool LoadFromFile(const std::string& FileName, TIOFileType FileFormat);
  /// LoadFromFile(FileName, FileFormat), except that ioUnknown fails at once ("unknown format").
  bool LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat);
  /// Loads FileName as the format its content names, else its extension names.
  bool LoadFromFileAuto(const std::string& FileName);
  /// Loads FileName as a JPEG through the JPEG reader (decoder failures: false, with the
  /// decoder's message in LastError). Raises as LoadFromFile does for the target and the file.
  bool LoadFromFileJpeg(const std::string& FileName);
  /// Loads a JPEG from Stream's position, as LoadFromFileJpeg does.
  /// Honours the component's own 12-byte stream header before the JPEG data: the stream is then
  /// left after the image's data.
  bool LoadFromStreamJpeg(TStream* Stream);
  /// Loads FileName through the imaging component as FileFormat. Raises EPWException "Read
  /// Error" when it reads nothing, besides what LoadFromFile raises for the target and the file.
  bool LoadFromFileWIC(const std::string& FileName, TIOFileType FileFormat);
  /// Loads from Stream's position through the imaging component, as LoadFromFileWIC does.
  bool LoadFromStreamWIC(TStream* Stream, TIOFileType FileFormat);
  /// Readers of this build that do not exist (URLs, portable devices): they report failure.
  /// LoadFromURL returns false with "no reader for URLs" in LastError.
  virtual bool LoadFromURL(const std::string& URL);
  /// No general stream reader exists in this build: returns false with "no reader for this
  /// stream" in LastError.
  virtual bool LoadFromStream(TStream* Stream, TIOFileType FileType);

  /// Has the attached view show its bitmap again (posted when called on the component's thread).
  void Update();
  /// Blocks until every asynchronous load of the component has finished (a call from one of
  /// them does not wait for itself); AbortAll sets Aborting first so they stop early.
  void WaitThreads(bool AbortAll);
  /// Drops every link to an attached view that goes away.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- properties ----
  /// The parameters of the next load and the description of the last one (owned).
  TIOParams* Params() const { return fParams.get(); }
  /// Load JPEG files at full scale and PNG files through the imaging component.
  ///@{
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool v) { fWicFastLoading = v; }
  ///@}
  /// Cancel flag of the current load, and after a load whether it failed. Any thread may set it
  /// to stop a running load.
  ///@{
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool v) { fAborting.store(v); }
  ///@}
  /// After a load, resample the image to the screen's resolution; default false. Stored only:
  /// the readers of this build do not act on it.
  ///@{
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool v) { fAutoAdjustDPI = v; }
  ///@}
  /// Run loads on a thread of their own (only when the target is not the component's own
  /// bitmap).
  ///@{
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool v) { fAsyncMode = v; }
  ///@}
  /// What the component is doing now (readable from any thread).
  TPWTask ProgressTask() const { return fProgressTask.load(); }
  /// Why the last load failed: the decoder's or the imaging component's message, or the
  /// component's own ("Cannot open file ...", "unknown format"). Emptied when a load starts and
  /// when it succeeds.
  std::string LastError() const;

  /// Progress of a load in percent (0 ... 100; 100 once per load).
  TPWProgressEvent OnProgress;
  /// Fired when a load ends, whether it read the image or not; a load that raises before it
  /// starts reading (no target, file not opened) does not fire it.
  TNotifyEvent OnFinishWork;

  // ---- notifications (also used by readers that run in this component's frame) ----
  /// Starts a kind of work (pwftBeforeLoad, pwftBeforeSave, pwftBeforeAcquire or
  /// pwftBeforeOther): sets ProgressTask and tells the attached view. Raises EPWException
  /// "Unexpected Error (#11021)" for any other value.
  void NotifyWorkStart(TPWIOWorkType WorkType);
  /// Ends the work: tells the attached view, reports 100 %, fires OnFinishWork and resets
  /// ProgressTask.
  void NotifyWorkEnd(TPWIOWorkType WorkType);
  /// The component's own progress dispatcher (fOnIntProgress).
  /// Passes Percentage to OnProgress (posted to the view from the component's threads); a second
  /// 100 in a row is dropped.
  void DoIntProgress(TObject* Sender, int Percentage);
  /// Whether the calling thread is one of the component's asynchronous load threads.
  bool InAsyncThread();

  /// Splits "name::index"; Index 0 when there is no suffix or it is not a number.
  static std::string SplitImageIndex(const std::string& FileName, int& Index);
  /// The archive file when FileName points into one (an existing file), else FileName.
  static std::string ArchiveContainerName(const std::string& FileName);

private:
  friend class TPWIOThread;
  friend class TPWLoadEntry;
  enum TReadKind : uint8_t { rkJpeg, rkWic, rkWicAsReader };
  class TReadFrame;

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
  bool NoReader(const std::string& Reason = "unknown format");
  // A device path: the copy from the device cannot be made here, so the load fails without
  // any notification (it never reached a reader).
  bool DeviceUnreadable();
  /// Keeps Reason as LastError unless the current load kept one already.
  void SetLastError(const std::string& Reason);
  /// Opens FileName for reading; a failure is kept as LastError before it is raised.
  std::unique_ptr<TFileStream> OpenForReading(const std::string& FileName);
  /// After a read frame: keeps Reason (or a general one) on failure, clears on success.
  bool FinishRead(const std::string& Reason);
  bool IsPortableDevicePath(const std::string& Name) const;
  void ClearModified();
  void DetachView();
  void SetView(IPWIOOwner* View);
  // Makes a fresh bitmap of the component's own, linked to this layer, the target.
  void UseOwnBitmap();
  void ThreadFinished(std::thread::id Id);

  std::unique_ptr<TIOParams> fParams;
  // Reassigned by the attached view's bitmap-change callback while a thread may be loading: each
  // load works on the target it took at its start.
  std::atomic<TPWBitmap*> fPWBitmap{nullptr};
  std::unique_ptr<TPWBitmap> fOwnBitmap;  ///< set while fPWBitmapCreated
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
  TCriticalSection fAsyncThreadsCS;
  bool fAsyncMode = false;
  bool fWicFastLoading = false;
  std::atomic<bool> fAborting{false};
  TPWProgressEvent fOnIntProgress;
  // Written by the component's threads, read by the user-interface thread.
  std::atomic<TPWTask> fProgressTask{pwtUnknown};
  std::atomic<int> fLastPercentage{-1};  ///< last percentage dispatched during the current work
  mutable std::mutex fLastErrorLock;
  std::string fLastError;
};
