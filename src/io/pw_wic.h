// TPWWICReader: images read through the platform's imaging component (decoders by container or
// by content, frames, scaled decoding, pixel conversion and frame metadata).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/pw_ioparams.h"
#include "platform/pw_types.h"

class TStream;
class TFileStream;
class TMemoryStream;
class TPWBitmap;
class TPWImageReader;

class TPWWICReader : public TObject {
public:
  TPWWICReader();
  ~TPWWICReader() override;
  TPWWICReader(const TPWWICReader&) = delete;
  TPWWICReader& operator=(const TPWWICReader&) = delete;

  // Whether the imaging component is present (the process-wide answer of the registry).
  static bool IsAvailable();

  // Opens a decoder on the stream's content from its current position. FileType picks the
  // decoder (container); types without one (camera RAW, unknown) let the content decide.
  bool Open(TStream* Stream, TIOFileType FileType);
  // Opens the file (read, deny write) and keeps it until Close.
  bool Open(const std::string& FileName, TIOFileType FileType);
  void Close();

  int GetFrameCount();
  // Reads frame frameIndex into destBitmap (only its description into IOParams when ParamsOnly)
  // and describes it in IOParams (may be nullptr). Every failure sets *Aborting and returns
  // false; nothing is raised.
  bool GetFrame(int frameIndex, TPWBitmap* destBitmap, bool ParamsOnly,
                const TPWProgressEvent& OnProgress, TObject* Sender, std::atomic<bool>* Aborting,
                TIOParams* IOParams);
  int FrameWidth();
  int FrameHeight();

  // The file type the open decoder reads (0 without decoder, 99 for decoders without a code).
  TIOFileType DecoderFileType() const;
  // Why the last Open or GetFrame failed ("" after a success).
  const std::string& LastError() const { return fLastError; }

private:
  bool OpenBytes(const uint8_t* Data, size_t Size, TIOFileType FileType);
  void ReadFrameResolution();
  bool TakeThumbnail(TPWBitmap* destBitmap);
  void DecodeFrame(TPWBitmap* destBitmap, int d, bool Native, const TPWProgressEvent& OnProgress,
                   TObject* Sender, std::atomic<bool>* Aborting);
  void ReadMetadata(TIOParams* IOParams);

  std::unique_ptr<TPWImageReader> fDecoder;
  double fDpiX = 300;
  double fDpiY = 300;
  std::unique_ptr<TFileStream> fFileStream;
  std::unique_ptr<TMemoryStream> fData;
  std::vector<uint8_t> fBytes;       // the bytes the decoder reads (unless borrowed below)
  const uint8_t* fContent = nullptr;  // start of those bytes
  size_t fContentSize = 0;
  std::string fLastError;
};

// Reads frame Params->ImageIndex() of Stream into Bitmap (description only when ParamsOnly),
// sets Params->ImageCount to the frame count and reports 100 % when Progress has a callback.
// Returns whether the frame was read.
bool WicReadStream(TStream* Stream, TIOFileType FileType, TPWBitmap* Bitmap, bool ParamsOnly,
                   TProgressRec& Progress, TIOParams* Params);
