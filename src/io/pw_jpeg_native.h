/// \file
/// TPWNativeJPEG: the JPEG decoder over the system's libjpeg (IJG 6b interface) that
/// ReadJpegStream drives, one decompression per object.
///
/// Every operation that runs decoder code reports a decoder error by throwing EPWJpegException
/// from the object's own C++ frame ("Unsupported JPEG process (#n)" or "JPEG Corrupted (#n)",
/// n = decoder message code + 1); decoder code itself never sees the exception. Those
/// operations are marked "May raise" below.
///
/// An object holds one decompression: use it from one thread at a time. Separate objects may
/// decode on separate threads at once.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "io/pw_jpeg_engine.h"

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

/// One saved marker (nullptr ends the walk).
using TPWJpegMarker = const jpeg_marker_struct*;

/// The error manager of one decompression: the decoder's record first, so that the callbacks
/// find the rest from the record the decoder hands them.
struct TPWJpegErrorMgr {
  jpeg_error_mgr pub{};  ///< the decoder's own record
  std::atomic<bool>* aborting = nullptr;  ///< the I/O component's Aborting flag, set on an error
  jmp_buf jump{};                         ///< where the error exit returns to
  int lastWarningCode = 0;  ///< the decoder's code of the last warning
  int warnings = 0;         ///< warnings seen so far
  int errorCode = 0;        ///< the decoder's code of the fatal error, 0 for none
  /// The decoder's own formatter, used for the texts the reader keeps (the installed
  /// format_message does nothing).
  void (*formatText)(j_common_ptr, char*) = nullptr;
  const char* ownText = nullptr;  ///< set instead of a decoder message code for our own refusals
  char errorText[JMSG_LENGTH_MAX] = {};         ///< the text of the fatal error
  char firstWarningText[JMSG_LENGTH_MAX] = {};  ///< the text of the first warning
};

/// The source manager of one decompression: reads the stream in blocks into its buffer.
struct TPWJpegSourceMgr {
  jpeg_source_mgr pub{};                  ///< the decoder's own record
  TStream* stream = nullptr;              ///< the stream read from
  std::atomic<bool>* aborting = nullptr;  ///< the I/O component's Aborting flag, polled per block
  bool anyDataRead = false;               ///< whether any block came from the stream
  JOCTET* buffer = nullptr;               ///< the block buffer, kept by the decompression object
  /// The first failure of the stream, which the decoder saw as the end of the data ("": none).
  char readError[JMSG_LENGTH_MAX] = {};
};

/// One decompression in the order ReadJpegStream makes the steps: construct, create, source,
/// header, start, scanlines, finish. The decoder's records (decompression, error, source and
/// progress managers) are members; the destructor is the one place the decompression is
/// destroyed, whatever step was reached. Getters of the decompression are valid after the step
/// that fills the value (the header or the start of the decompression).
class TPWNativeJPEG {
public:
  /// Prepares the error manager. Aborting is the caller's flag (may be nullptr): the error exit
  /// sets it, and the source manager sets it when the stream gives no data at all.
  explicit TPWNativeJPEG(std::atomic<bool>* Aborting);
  /// Destroys the decompression (frees its memory; never raises).
  ~TPWNativeJPEG();
  // The records point at each other.
  TPWNativeJPEG(const TPWNativeJPEG&) = delete;
  TPWNativeJPEG& operator=(const TPWNativeJPEG&) = delete;

  /// Stops the error manager and the source manager from setting the Aborting flag.
  void DisableAbortings();
  /// Number of decoder warnings so far.
  int GetNumWarnings() const { return fErr.warnings; }
  /// Message code of the last warning (0 when there was none).
  int GetErrMsgCode() const { return fErr.lastWarningCode; }
  /// The decoder's own text for the error that stopped it, and for its first warning ("" when
  /// there was none).
  ///@{
  std::string GetErrorText() const { return fErr.errorText; }
  std::string GetFirstWarningText() const { return fErr.firstWarningText; }
  ///@}
  /// Why the stream failed while the decoder read from it ("" when it never did). The decoder
  /// takes a failing stream for the end of the data, so its own texts speak of a premature end.
  std::string GetStreamErrorText() const { return fSrc.readError; }

  /// Creates the decompression, limited to JpegDecoderMemoryLimit bytes. May raise.
  void Decomp_CreateDecompress();
  /// Makes the decompression read from stream's current position.
  void Decomp_SetupReadStream(TStream* Stream);
  /// Reads the header; returns the decoder's code (0 suspended, 1 image header read, 2 tables
  /// only). May raise.
  int Decomp_ReadHeader(bool RequireImage);
  /// Keeps markers of MarkerCode (up to LengthLimit bytes each) for Decomp_GetMarkerList. May
  /// raise.
  void Decomp_SaveMarkers(int MarkerCode, unsigned LengthLimit);
  /// Starts decompressing with the chosen output settings; false when the decoder suspended.
  /// May raise.
  bool Decomp_StartDecompress();
  /// Output width after scaling (valid after the start).
  int Decomp_GetOutputWidth() const { return static_cast<int>(fInfo.output_width); }
  /// Output height after scaling (valid after the start).
  int Decomp_GetOutputHeight() const { return static_cast<int>(fInfo.output_height); }
  /// Samples per output pixel (valid after the start).
  int Decomp_GetOutputComponents() const { return fInfo.output_components; }
  /// Number of output rows read so far.
  int Decomp_GetOutputScanline() const { return static_cast<int>(fInfo.output_scanline); }
  /// Reads up to MaxLines rows into the row buffers; returns the number read. May raise.
  int Decomp_ReadScanlines(uint8_t** Scanlines, int MaxLines);
  /// Ends the decompression. May raise.
  /// Finishing with rows still unread abandons the decompression instead (not an error).
  void Decomp_FinishDecompress();
  /// RGB output is delivered blue-green-red for every file, whether stored as YCbCr or as RGB,
  /// so the reader never has to exchange bytes.
  /// Output colour space (pwjcs*), set between the header and the start.
  void Decomp_SetOutColorSpace(int ColorSpace);
  /// The colour space stored in the file (pwjcs*), after the header.
  int Decomp_GetJpegColorSpace() const;
  /// DCT method (pwjdct*; other values: accurate integer).
  void Decomp_SetDCTMethod(int DCTMethod);
  /// JFIF density unit: 0 none (aspect ratio only), 1 dots per inch, 2 dots per centimetre.
  int Decomp_GetDensityUnit() const { return fInfo.density_unit; }
  /// JFIF horizontal density.
  int Decomp_GetXDensity() const { return fInfo.X_density; }
  /// JFIF vertical density.
  int Decomp_GetYDensity() const { return fInfo.Y_density; }
  /// Whether the file is progressive.
  bool Decomp_GetProgressiveMode() const { return fInfo.progressive_mode != FALSE; }
  /// Stored image width, after the header.
  int Decomp_GetImageWidth() const { return static_cast<int>(fInfo.image_width); }
  /// Stored image height, after the header.
  int Decomp_GetImageHeight() const { return static_cast<int>(fInfo.image_height); }
  /// Output scale Num / Denom, set between the header and the start.
  void Decomp_SetScale(int Num, int Denom) {
    fInfo.scale_num = static_cast<unsigned>(Num);
    fInfo.scale_denom = static_cast<unsigned>(Denom);
  }
  /// First saved marker (nullptr when none).
  TPWJpegMarker Decomp_GetMarkerList() const { return fInfo.marker_list; }
  /// Type byte of marker M.
  static int GetMarkerID(TPWJpegMarker M) { return M->marker; }
  /// Saved data of marker M.
  static const uint8_t* GetMarkerData(TPWJpegMarker M) { return M->data; }
  /// Length of the saved data of marker M.
  static unsigned GetMarkerLength(TPWJpegMarker M) { return M->data_length; }
  /// The marker after M (nullptr at the end).
  static TPWJpegMarker GetMarkerNext(TPWJpegMarker M) { return M->next; }
  /// After the header: the 8x8 blocks of all components of the frame when its entropy coding
  /// is Huffman (every block then costs at least one bit of DC code), 0 when that bound does not
  /// hold (arithmetic coding) or is unknown.
  int64_t Decomp_GetHuffmanBlockCount() const;
  /// Bytes the source manager has taken from the stream that the decoder has not used yet.
  int64_t Decomp_GetBufferedBytes() const {
    return fInfo.src ? static_cast<int64_t>(fInfo.src->bytes_in_buffer) : 0;
  }

private:
  jpeg_decompress_struct fInfo{};
  TPWJpegErrorMgr fErr;
  TPWJpegSourceMgr fSrc;
  jpeg_progress_mgr fProgress{};
  std::vector<JOCTET> fSourceBlock;
  bool fStarted = false;
};
