/// \file
/// TPWWICReader: images read through the platform's imaging component (decoders by container or
/// by content, frames, scaled decoding, pixel conversion and frame metadata).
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
class TPWBitmap;
class TPWImageReader;

/// Reads the frames of one image through the imaging component: Open, then GetFrameCount and
/// GetFrame, then Close (or destroy). Failures give false (or 0) with the reason in LastError.
/// One reader serves one thread at a time; separate readers may work on separate threads.
class TPWWICReader : public TObject {
public:
  /// Creates a reader with nothing open.
  TPWWICReader();
  /// Closes what is open.
  ~TPWWICReader() override;
  TPWWICReader(const TPWWICReader&) = delete;
  TPWWICReader& operator=(const TPWWICReader&) = delete;

  /// Whether the imaging component is present (the process-wide answer of the registry).
  static bool IsAvailable();

  /// Opens a decoder on the stream's content from its current position to its end. FileType
  /// picks the decoder (container); types without one (camera RAW, unknown) let the content
  /// decide. The content is read from the stream as the decoder asks for it, never copied as a
  /// whole, so the stream must stay (and stay unused by others) until Close. Returns false
  /// with LastError "no imaging component", "empty file", "unknown format" or the decoder's or
  /// the stream's message.
  bool Open(TStream* Stream, TIOFileType FileType);
  /// Opens the file (read, deny write) and keeps it until Close.
  /// Raises EFOpenError ("Cannot open file ...") when the file cannot be opened.
  bool Open(const std::string& FileName, TIOFileType FileType);
  /// Drops the decoder and the file.
  void Close();

  /// Number of frames of the open image (0 when nothing is open).
  int GetFrameCount();
  /// Reads frame frameIndex into destBitmap (only its description into IOParams when ParamsOnly)
  /// and describes it in IOParams (may be nullptr). Every failure sets *Aborting and returns
  /// false; nothing is raised.
  /// Honours the thumbnail, JPEG scale, pixel-format and metadata settings of IOParams.
  /// Before decoding, the memory the decode allocates (the decoder's whole canvas, the bitmap,
  /// a progressive JPEG's coefficients) is reserved from PWDecodeBudget, waiting for room when
  /// other decodes hold it; a canvas of more than 20,000 pixels per byte of content, or a
  /// reservation the budget refuses, fails with the reason in LastError.
  bool GetFrame(int frameIndex, TPWBitmap* destBitmap, bool ParamsOnly,
                const TPWProgressEvent& OnProgress, TObject* Sender, std::atomic<bool>* Aborting,
                TIOParams* IOParams);
  /// Width of the current frame (0 when nothing is open).
  int FrameWidth();
  /// Height of the current frame (0 when nothing is open).
  int FrameHeight();

  /// The file type the open decoder reads (0 without decoder, 99 for decoders without a code).
  TIOFileType DecoderFileType() const;
  /// Why the last Open or GetFrame failed ("" after a success).
  const std::string& LastError() const { return fLastError; }

private:
  void ReadFrameResolution();
  bool TakeThumbnail(TPWBitmap* destBitmap);
  void DecodeFrame(TPWBitmap* destBitmap, int d, bool Native, const TPWProgressEvent& OnProgress,
                   TObject* Sender, std::atomic<bool>* Aborting);
  void ReadMetadata(TIOParams* IOParams);

  double fDpiX = 300;
  double fDpiY = 300;
  std::unique_ptr<TFileStream> fFileStream;  ///< before the decoder, which reads from it
  std::unique_ptr<TPWImageReader> fDecoder;
  int64_t fDataSize = 0;          ///< bytes of content the decoder reads
  std::vector<uint8_t> fHeader;   ///< a JPEG's segments up to its first scan
  std::string fLastError;
};

/// Reads frame Params->ImageIndex() of Stream into Bitmap (description only when ParamsOnly),
/// sets Params->ImageCount to the frame count and reports 100 % when Progress has a callback.
/// Returns whether the frame was read; on failure the reason goes to Progress.Reason and
/// *Progress.Aborting is set. Nothing is raised.
bool WicReadStream(TStream* Stream, TIOFileType FileType, TPWBitmap* Bitmap, bool ParamsOnly,
                   TProgressRec& Progress, TIOParams* Params);
