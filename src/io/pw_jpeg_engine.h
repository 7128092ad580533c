/// \file
/// The JPEG decoder engine interface that ReadJpegStream drives, the factory through which the
/// native engine is created, and the process-wide engine resolution.
///
/// Every engine operation that runs decoder code reports a decoder error by throwing
/// EPWJpegException from the engine's own C++ frame ("Unsupported JPEG process (#n)" or
/// "JPEG Corrupted (#n)", n = decoder message code + 1); decoder code itself never sees the
/// exception. Those operations are marked "May raise" below.
///
/// An engine object holds one decompression: use it from one thread at a time. Separate engine
/// objects may decode on separate threads at once.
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
constexpr int pwjcsUnknown = 0;    ///< colour space: unknown
constexpr int pwjcsGrayscale = 1;  ///< colour space: gray
constexpr int pwjcsRGB = 2;        ///< colour space: RGB (delivered blue-green-red)
constexpr int pwjcsYCbCr = 3;      ///< colour space: YCbCr
constexpr int pwjcsCMYK = 4;       ///< colour space: CMYK
constexpr int pwjcsYCCK = 5;       ///< colour space: YCCK
constexpr int pwjdctISlow = 0;     ///< DCT method: accurate integer
constexpr int pwjdctIFast = 1;     ///< DCT method: fast integer
constexpr int pwjdctFloat = 2;     ///< DCT method: floating point

/// Opaque handle of one saved marker (nullptr ends the walk).
using TPWJpegMarker = const void*;

/// A JPEG decoder engine: the decompression steps of the IJG 6b interface, one call each, in the
/// order ReadJpegStream makes them (allocate, error manager, create, source, header, start,
/// scanlines, finish, destroy, free). Getters of the decompression are valid after the step that
/// fills the value (the header or the start of the decompression).
class TPWGenericJPEG : public TObject {
public:
  /// Allocates the decompression record (once).
  virtual void Decomp_AllocDecompStruct() = 0;
  /// Frees the decompression record.
  virtual void Decomp_FreeDecompStruct() = 0;
  /// Aborting is the caller's flag: the error exit sets it, and the source manager sets it when
  /// the stream gives no data at all.
  /// Creates (or resets) the error manager: warnings are counted, errors raise.
  virtual void CreateErrorManager(std::atomic<bool>* aborting) = 0;
  /// Frees the error manager.
  virtual void FreeErrorManager() = 0;
  /// Hands the error manager to the decompression record.
  virtual void Decomp_SetErrorManager() = 0;
  /// Stops the error manager and the source manager from setting the Aborting flag.
  virtual void DisableAbortings() = 0;
  /// Number of decoder warnings so far.
  virtual int GetNumWarnings() = 0;
  /// Message code of the last warning (0 when there was none).
  virtual int GetErrMsgCode() = 0;
  /// The decoder's own text for the error that stopped it, and for its first warning ("" when
  /// there was none).
  ///@{
  virtual std::string GetErrorText() = 0;
  virtual std::string GetFirstWarningText() = 0;
  ///@}
  /// Creates the decompression, limited to JpegDecoderMemoryLimit bytes. May raise.
  virtual void Decomp_CreateDecompress() = 0;
  /// Destroys the decompression (frees its memory; never raises).
  virtual void Decomp_DestroyDecompress() = 0;
  /// Makes the decompression read from stream's current position.
  virtual void Decomp_SetupReadStream(TStream* stream, std::atomic<bool>* aborting) = 0;
  /// Frees the source manager.
  virtual void Decomp_CleanupReadStream() = 0;
  /// Reads the header; returns the decoder's code (0 suspended, 1 image header read, 2 tables
  /// only). May raise.
  virtual int Decomp_ReadHeader(bool requireImage) = 0;
  /// Keeps markers of markerCode (up to lengthLimit bytes each) for Decomp_GetMarkerList. May
  /// raise.
  virtual void Decomp_SaveMarkers(int markerCode, unsigned lengthLimit) = 0;
  /// Starts decompressing with the chosen output settings; false when the decoder suspended.
  /// May raise.
  virtual bool Decomp_StartDecompress() = 0;
  /// Output width after scaling (valid after the start).
  virtual int Decomp_GetOutputWidth() = 0;
  /// Output height after scaling (valid after the start).
  virtual int Decomp_GetOutputHeight() = 0;
  /// Samples per output pixel (valid after the start).
  virtual int Decomp_GetOutputComponents() = 0;
  /// Number of output rows read so far.
  virtual int Decomp_GetOutputScanline() = 0;
  /// Reads up to max_lines rows into the row buffers; returns the number read. May raise.
  virtual int Decomp_ReadScanlines(uint8_t** scanlines, int max_lines) = 0;
  /// Ends the decompression. May raise.
  /// Finishing with rows still unread abandons the decompression instead (not an error).
  virtual void Decomp_FinishDecompress() = 0;
  /// RGB output is delivered blue-green-red for every file, whether stored as YCbCr or as RGB,
  /// so the reader never has to exchange bytes.
  /// Output colour space (pwjcs*), set between the header and the start.
  virtual void Decomp_SetOutColorSpace(int colorSpace) = 0;
  /// The output colour space (pwjcs*).
  virtual int Decomp_GetOutColorSpace() = 0;
  /// The colour space stored in the file (pwjcs*), after the header.
  virtual int Decomp_GetJpegColorSpace() = 0;
  /// DCT method (pwjdct*; other values: accurate integer).
  virtual void Decomp_SetDCTMethod(int DCTMethod) = 0;
  /// JFIF density unit: 0 none (aspect ratio only), 1 dots per inch, 2 dots per centimetre.
  virtual int Decomp_GetDensityUnit() = 0;
  /// JFIF horizontal density.
  virtual int Decomp_GetXDensity() = 0;
  /// JFIF vertical density.
  virtual int Decomp_GetYDensity() = 0;
  /// Whether the file is progressive.
  virtual bool Decomp_GetProgressiveMode() = 0;
  /// Stored image width, after the header.
  virtual int Decomp_GetImageWidth() = 0;
  /// Stored image height, after the header.
  virtual int Decomp_GetImageHeight() = 0;
  /// Output scale num / denom, set between the header and the start.
  virtual void Decomp_SetScale(int num, int denom) = 0;
  /// First saved marker (nullptr when none).
  virtual TPWJpegMarker Decomp_GetMarkerList() = 0;
  /// Type byte of marker m.
  virtual int GetMarkerID(TPWJpegMarker m) = 0;
  /// Saved data of marker m.
  virtual const uint8_t* GetMarkerData(TPWJpegMarker m) = 0;
  /// Length of the saved data of marker m.
  virtual unsigned GetMarkerLength(TPWJpegMarker m) = 0;
  /// The marker after m (nullptr at the end).
  virtual TPWJpegMarker GetMarkerNext(TPWJpegMarker m) = 0;
  /// Whether any marker was saved.
  virtual bool HasMarkers() = 0;
  /// After the header: the 8x8 blocks of all components of the frame when its entropy coding
  /// is Huffman (every block then costs at least one bit of DC code), 0 when that bound does not
  /// hold (arithmetic coding) or is unknown.
  virtual int64_t Decomp_GetHuffmanBlockCount() = 0;
  /// Bytes the source manager has taken from the stream that the decoder has not used yet.
  virtual int64_t Decomp_GetBufferedBytes() = 0;
  /// After the header, with the APP2 markers saved: the ICC profile their chunks make up.
  /// Returns false when there is no complete profile. May raise.
  virtual bool Decomp_ReadICCProfile(std::vector<uint8_t>& Profile) = 0;
  /// True for the engine that is this library's own (it is also the one the reader swaps for).
  virtual bool IsNative() const = 0;
};

/// Where ReadJpegStream gets native engines from; the native engine unit installs its factory
/// at start-up. Set the factory before reads start; Create may then run on any thread.
class TPWNativeJPEGAccess {
public:
  /// Makes a new engine (the caller owns it).
  using TFactory = TPWGenericJPEG* (*)();
  /// Installs the factory (nullptr removes it).
  void SetFactory(TFactory f) { fFactory = f; }
  /// Whether a factory is installed.
  bool Exists() const { return fFactory != nullptr; }
  /// A new engine from the factory; nullptr when none is installed.
  std::unique_ptr<TPWGenericJPEG> Create() const {
    return std::unique_ptr<TPWGenericJPEG>(fFactory ? fFactory() : nullptr);
  }

private:
  TFactory fFactory = nullptr;
};

/// The process-wide factory holder.
TPWNativeJPEGAccess& PWNativeJPEGAccess();

/// The most memory one native decompression may take for its own buffers, in bytes: a quarter of
/// the physical memory, at least 1 GiB (or half the memory, when that is less) and at most 4 GiB.
/// A file that needs more fails with a decoder error.
uint64_t JpegDecoderMemoryLimit();

/// Whether the maker's optional engine library could be loaded (never on this platform).
bool PWDOZazAvailable();

/// The engine for JPEG reads: the global JPEGEngine setting resolved once and remembered until
/// the setting changes. The result is pwenDLL, pwenNative, pwenWIC or pwenNone. Safe on any
/// thread.
TPWImagingEngine PWResolveJpegEngine();
