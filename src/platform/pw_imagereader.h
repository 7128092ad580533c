/// \file
/// The platform's imaging component: decoders chosen by container or by content, frames, frame
/// size, scaled decoding, pixel copies in a few fixed layouts, frame metadata and codec
/// information. It also writes simple image files (used to make test images).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

/// Pixel layouts a decoded frame can be delivered in (rows top to bottom).
enum TPWImgLayout : uint8_t {
  pwilMono,      ///< 1 bit per pixel, most significant bit first, 1 = white
  pwilGray8,     ///< 8-bit gray
  pwilIndexed8,  ///< 8-bit palette index (palette through Palette())
  pwilBGR24,     ///< bytes blue, green, red
  pwilBGRA32,    ///< bytes blue, green, red, alpha (not premultiplied)
};

/// What the decoder says about the stored pixels of the current frame.
enum TPWImgSourceKind : uint8_t {
  pwiskUnknown,     ///< nothing decoded, or a kind the decoder does not name
  pwiskBlackWhite,  ///< 1 bit, black and white
  pwiskIndexed1,    ///< 1 bit with another palette
  pwiskIndexed8,    ///< 8-bit palette
  pwiskGray,        ///< 8 or 16-bit gray
  pwiskRGB,         ///< colour without alpha
  pwiskRGBA,        ///< colour with alpha
};

/// Description of the decoder in use (all empty when nothing is open).
struct TPWImgCodecInfo {
  std::string Name;     ///< e.g. "JPEG Decoder"
  std::string Author;   ///< who made the decoder
  std::string Version;  ///< the decoder's version
};

/// What decoding a frame takes before any pixel is decoded: the canvas the decoder fills and
/// the image it allocates for it. A frame may be smaller than its canvas: a GIF frame is drawn
/// on the whole logical screen its file declares.
struct TPWImgDecodeCost {
  int CanvasWidth = 0;   ///< canvas at the stored size (0 when the decoder cannot tell)
  int CanvasHeight = 0;  ///< canvas at the stored size
  int Width = 0;         ///< size of the image allocated (the canvas, or the asked reduced size)
  int Height = 0;        ///< height of the image allocated
  int64_t Bytes = 0;     ///< bytes of that image
};

/// Decodes one image held in memory or read from a stream: Open, then pick a frame (SelectFrame), Decode it, Convert
/// it to a layout and read its rows (ScanLine). Failures give false (0, nullptr) with the reason
/// in LastError where the call says so; nothing is raised. One thread at a time may use a
/// reader; separate readers may work on separate threads.
class TPWImageReader {
public:
  /// A reader with nothing open.
  TPWImageReader();
  /// Closes what is open.
  ~TPWImageReader();
  TPWImageReader(const TPWImageReader&) = delete;
  TPWImageReader& operator=(const TPWImageReader&) = delete;

  /// Opens Data (copied). A non-empty Format ("jpeg", "png", ...) forces that decoder; an empty
  /// one lets the content choose. False when no decoder accepts the data, with LastError the
  /// decoder's message, "unknown format" (no Format) or "Not a JPEG image" (Format "jpeg", and
  /// so on). Opening closes what was open before.
  bool Open(const uint8_t* Data, size_t Size, const std::string& Format);
  /// Opens the content of Stream from its current position to its end, read in blocks as the
  /// decoder asks for them (never copied as a whole). The stream must stay until Close and
  /// must not be used by anybody else meanwhile; read errors count as the end of the data.
  /// Otherwise as the other Open.
  bool Open(TStream* Stream, const std::string& Format);
  /// Drops the data, the decoder and the decoded frame.
  void Close();

  /// Lower-case name of the decoder in use ("jpeg", "png", "tiff", ...); empty when closed.
  std::string Format() const;
  /// Name, author and version of the decoder in use.
  TPWImgCodecInfo CodecInfo() const;

  /// Number of frames (at least 1 when open, 0 when closed).
  int FrameCount();
  /// Makes frame Index current; false when there is no such frame (or the decoder cannot reach
  /// it). Decoders without random access read the frames before it.
  bool SelectFrame(int Index);
  /// Stored size of the current frame (0 x 0 when the decoder cannot tell).
  ///@{
  int FrameWidth();
  int FrameHeight();
  ///@}

  /// True when the decoder can decode straight at a reduced size (as the JPEG decoder does).
  bool SupportsScaling() const;
  /// The size the decoder produces when asked for about W x H (JPEG: whole DCT scale steps,
  /// the smallest one still at least W x H). The stored size when the decoder cannot scale.
  void ClosestSize(int W, int H, int& OutW, int& OutH);

  /// What Decode(W, H) of the current frame will allocate (all 0 when the decoder cannot tell).
  TPWImgDecodeCost DecodeCost(int W, int H);

  /// Decodes the current frame, at W x H when both are positive (else at the stored size).
  /// Error text in LastError() on failure ("no decoder" when nothing is open). Drops the frame
  /// decoded before.
  bool Decode(int W, int H);
  /// What the decoded frame stores (pwiskUnknown before a Decode).
  TPWImgSourceKind SourceKind() const;
  /// Size of the decoded frame (0 x 0 before a Decode).
  ///@{
  int DecodedWidth() const;
  int DecodedHeight() const;
  ///@}
  /// Converts the decoded frame to Layout; rows are then available through ScanLine. Large
  /// frames are converted a band of rows at a time, as ScanLine asks for them. False when
  /// nothing is decoded or the conversion fails (no memory).
  bool Convert(TPWImgLayout Layout);
  /// Row Row of the decoded frame in the layout of the last Convert (pwilBGR24 without one);
  /// nullptr outside the frame, before a Decode or when the conversion fails. The pointer is
  /// valid until the next ScanLine, Convert, Decode or Close.
  const uint8_t* ScanLine(int Row) const;
  /// Palette of pwilIndexed8 (and pwilMono) rows as 0xAARRGGBB values.
  std::vector<uint32_t> Palette() const;

  /// Metadata of the current frame: EXIF-style orientation 1..8 (1 when none) and resolution in
  /// dots per inch. Before a Decode the orientation is read from the header. PNG, BMP, TIFF
  /// and the formats that store no resolution (GIF, ICO, CUR, TGA, PNM, WBMP, DDS, WebP) take
  /// the resolution from the file's structure, decoded or not (96 when it states none); other
  /// formats give the decoder's value (its default when the file states none) once a frame is
  /// decoded, 0 before.
  ///@{
  int Orientation();
  double DpiX() const;
  double DpiY() const;
  ///@}

  /// Why the last Open or Decode failed.
  const std::string& LastError() const { return fLastError; }

private:
  bool OpenDevice(const std::string& Format);

  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fLastError;
};

/// Decoder format name for the content of Data ("" when no decoder recognises it).
std::string PlatformImageFormatOf(const uint8_t* Data, size_t Size);

/// Whether a decoder for Format ("webp", "tiff", ...; lower case) is installed.
bool PlatformCanDecode(const std::string& Format);

/// Writes an image file of Format ("png", "gif", "bmp", "tiff", "jpeg", ...) from rows in Layout
/// (pwilIndexed8 takes Palette; pwilMono is 0 = black, 1 = white). Stride is the byte distance
/// between rows. Replaces an existing file. False for an empty size, no pixels, or when the
/// format has no writer or the file cannot be written.
bool WriteImageFile(const std::string& FileName, const std::string& Format, int Width, int Height,
                    TPWImgLayout Layout, const uint8_t* Pixels, size_t Stride,
                    const std::vector<uint32_t>& Palette = {});
