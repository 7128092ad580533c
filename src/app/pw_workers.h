// The two worker threads of the demo window.
//
// TFolderLoadingThread ("Open Folder") lists the folder's JPEG files, makes a thumbnail of each
// for the large view's size and appends it, with its file name, to the thumbnail strip.
// TFlashLoadingThread ("Flash Display") loads the same files the same way and shows each one in
// the large view as soon as it is ready. Reading, decoding and resampling run off the
// user-interface thread: on the thread pool, ThumbnailDecodeThreads files at once, handed back
// to the worker in list order (TPWThumbnailPipeline; 1 decodes on the worker itself). The
// controls are reached only inside short steps run on the user-interface thread through
// Synchronize, and a step that arrives after the window began to close does nothing. Both
// workers check Terminated between files, so a closing window (or a new "Open Folder" replacing
// a folder load) can stop and await them; their files not yet decoded are dropped at once.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_thread.h"
#include "platform/pw_types.h"

class TPWBitmap;

// The fit box of a measured client size: each side at least the side of Least (at least 1), so
// that a view too small for a picture never lets the thumbnails keep their loaded size; then the
// height goes through the width-to-height ratio (it comes back as the height for every size a
// window can have). A height outside the 32-bit range raises ERangeError.
void FitBoxOfClientSize(int ClientWidth, int ClientHeight, TSize Least, int& Width, int& Height);
// The smallest box the workers fit into: the thumbnail strip's cell, the size the strip shows
// each thumbnail at. It reads the strip: call it on the user-interface thread.
TSize LeastFitBox();

// Raised when a computed value leaves its type's range ("Range check error").
class ERangeError : public Exception {
public:
  using Exception::Exception;
};

// The mask both workers list: the folder with a trailing delimiter, then "*.jpg".
std::string JpegMaskOf(const std::string& Folder);

// Loads FileName into Bitmap as the workers' thumbnail for a Width x Height box: shrunk (never
// enlarged) with the unfiltered stretch, 24-bit colour, a one-pixel white outline, no shadow.
bool LoadWorkerThumbnail(TPWBitmap* Bitmap, const std::string& FileName, int Width, int Height);

// What both workers share: the folder they read.
class TFolderWorker : public TThread {
public:
  explicit TFolderWorker(bool CreateSuspended) : TThread(CreateSuspended) {}
  // The folder to read; set before Start.
  void SetFolder(const std::string& Value) { fFolder = Value; }
  const std::string& Folder() const { return fFolder; }
  // Why the folder could not be listed (it went, or cannot be read), as the text the window
  // shows; empty when it was read. A folder that cannot be read would otherwise look empty.
  // Read it in the end-of-thread handler.
  const std::string& ListFailure() const { return fListFailure; }

protected:
  // Appends the folder's JPEG names to List (JpegMaskOf) and keeps the reason of a failed
  // listing; returns the number appended.
  int ListJpegFiles(std::vector<std::string>& List);

  std::string fFolder;

private:
  std::string fListFailure;
};

class TFolderLoadingThread : public TFolderWorker {
public:
  using TFolderWorker::TFolderWorker;
  // Why the strip could not store a thumbnail (the store's own reason), which ended the load
  // early; empty when every thumbnail was stored. Read it in the end-of-thread handler.
  const std::string& StoreFailure() const { return fStoreFailure; }

protected:
  void Execute() override;

private:
  std::string fStoreFailure;
};

class TFlashLoadingThread : public TFolderWorker {
public:
  using TFolderWorker::TFolderWorker;

protected:
  void Execute() override;
};
