// The JPEG decoder engine interface that ReadJpegStream drives, the factory through which the
// native engine is created, and the process-wide engine resolution.
//
// Every engine operation that runs decoder code reports a decoder error by throwing
// EPWJpegException from the engine's own C++ frame ("Unsupported JPEG process (#n)" or
// "JPEG Corrupted (#n)", n = decoder message code + 1); decoder code itself never sees the
// exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_settings.h"
#include "platform/pw_types.h"

class TStream;

// Colour spaces and DCT methods use the decoder's own numbering.
constexpr int pwjcsUnknown = 0;
constexpr int pwjcsGrayscale = 1;
constexpr int pwjcsRGB = 2;
constexpr int pwjcsYCbCr = 3;
constexpr int pwjcsCMYK = 4;
constexpr int pwjcsYCCK = 5;
constexpr int pwjdctISlow = 0;
constexpr int pwjdctIFast = 1;
constexpr int pwjdctFloat = 2;

// Opaque handle of one saved marker (nullptr ends the walk).
using TPWJpegMarker = const void*;

class TPWGenericJPEG : public TObject {
public:
  virtual void Decomp_AllocDecompStruct() = 0;
  virtual void Decomp_FreeDecompStruct() = 0;
  // Aborting is the caller's flag: the error exit sets it, and the source manager sets it when
  // the stream gives no data at all.
  virtual void CreateErrorManager(std::atomic<bool>* aborting) = 0;
  virtual void FreeErrorManager() = 0;
  virtual void Decomp_SetErrorManager() = 0;
  virtual void DisableAbortings() = 0;
  virtual int GetNumWarnings() = 0;
  virtual int GetErrMsgCode() = 0;
  // The decoder's own text for the error that stopped it, and for its first warning ("" when
  // there was none).
  virtual std::string GetErrorText() = 0;
  virtual std::string GetFirstWarningText() = 0;
  virtual void Decomp_CreateDecompress() = 0;
  virtual void Decomp_DestroyDecompress() = 0;
  virtual void Decomp_SetupReadStream(TStream* stream, std::atomic<bool>* aborting) = 0;
  virtual void Decomp_CleanupReadStream() = 0;
  virtual int Decomp_ReadHeader(bool requireImage) = 0;
  virtual void Decomp_SaveMarkers(int markerCode, unsigned lengthLimit) = 0;
  virtual bool Decomp_StartDecompress() = 0;
  virtual int Decomp_GetOutputWidth() = 0;
  virtual int Decomp_GetOutputHeight() = 0;
  virtual int Decomp_GetOutputComponents() = 0;
  virtual int Decomp_GetOutputScanline() = 0;
  virtual int Decomp_ReadScanlines(uint8_t** scanlines, int max_lines) = 0;
  // Finishing with rows still unread abandons the decompression instead (not an error).
  virtual void Decomp_FinishDecompress() = 0;
  // RGB output is delivered blue-green-red for every file, whether stored as YCbCr or as RGB,
  // so the reader never has to exchange bytes.
  virtual void Decomp_SetOutColorSpace(int colorSpace) = 0;
  virtual int Decomp_GetOutColorSpace() = 0;
  virtual int Decomp_GetJpegColorSpace() = 0;
  virtual void Decomp_SetDCTMethod(int DCTMethod) = 0;
  virtual int Decomp_GetDensityUnit() = 0;
  virtual int Decomp_GetXDensity() = 0;
  virtual int Decomp_GetYDensity() = 0;
  virtual bool Decomp_GetProgressiveMode() = 0;
  virtual int Decomp_GetImageWidth() = 0;
  virtual int Decomp_GetImageHeight() = 0;
  virtual void Decomp_SetScale(int num, int denom) = 0;
  virtual TPWJpegMarker Decomp_GetMarkerList() = 0;
  virtual int GetMarkerID(TPWJpegMarker m) = 0;
  virtual const uint8_t* GetMarkerData(TPWJpegMarker m) = 0;
  virtual unsigned GetMarkerLength(TPWJpegMarker m) = 0;
  virtual TPWJpegMarker GetMarkerNext(TPWJpegMarker m) = 0;
  virtual bool HasMarkers() = 0;
  // After the header: the 8x8 blocks of all components of the frame when its entropy coding
  // is Huffman (every block then costs at least one bit of DC code), 0 when that bound does not
  // hold (arithmetic coding) or is unknown.
  virtual int64_t Decomp_GetHuffmanBlockCount() = 0;
  // Bytes the source manager has taken from the stream that the decoder has not used yet.
  virtual int64_t Decomp_GetBufferedBytes() = 0;
  // After the header, with the APP2 markers saved: the ICC profile their chunks make up.
  virtual bool Decomp_ReadICCProfile(std::vector<uint8_t>& Profile) = 0;
  // True for the engine that is this library's own (it is also the one the reader swaps for).
  virtual bool IsNative() const = 0;
};

// Where ReadJpegStream gets native engines from; the native engine unit installs its factory
// at start-up.
class TPWNativeJPEGAccess {
public:
  using TFactory = TPWGenericJPEG* (*)();
  void SetFactory(TFactory f) { fFactory = f; }
  bool Exists() const { return fFactory != nullptr; }
  std::unique_ptr<TPWGenericJPEG> Create() const {
    return std::unique_ptr<TPWGenericJPEG>(fFactory ? fFactory() : nullptr);
  }

private:
  TFactory fFactory = nullptr;
};

TPWNativeJPEGAccess& PWNativeJPEGAccess();

// The most memory one native decompression may take for its own buffers, in bytes.
uint64_t JpegDecoderMemoryLimit();

// Whether the maker's optional engine library could be loaded (never on this platform).
bool PWDOZazAvailable();

// The engine for JPEG reads: the global JPEGEngine setting resolved once and remembered until
// the setting changes. The result is pwenDLL, pwenNative, pwenWIC or pwenNone.
TPWImagingEngine PWResolveJpegEngine();
