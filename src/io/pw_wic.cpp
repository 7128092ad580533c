// Reading through the platform's imaging component. The decoder reads the stream as it goes;
// JPEG frames take their resolution from the JFIF header and their metadata from the first
// APP1 block (through libexif), other frames from what the decoder reports.
#include "io/pw_wic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "io/pw_exif.h"
#include "io/pw_jpeg.h"
#include "io/pw_registry.h"
#include "platform/pw_debuglog.h"
#include "io/pw_decodebudget.h"
#include "platform/pw_imagereader.h"
#include "platform/pw_math.h"
#include "platform/pw_stream.h"

namespace {

// Decoder ("container") per file type. The first rows are the imaging component's own
// containers; Targa, portable pixmaps and wireless bitmaps are read through it too because
// this build has no separate readers for them.
const char* ContainerOf(TIOFileType t) {
  switch (t) {
    case ioTIFF: return "tiff";
    case ioGIF: return "gif";
    case ioJPEG: return "jpeg";
    case ioBMP: return "bmp";
    case ioICO: return "ico";
    case ioCUR: return "cur";
    case ioPNG: return "png";
    case ioHDP: return "wmp";
    case ioDDS: return "dds";
    case ioHEIF: return "heif";
    case ioWEBP: return "webp";
    case ioTGA: return "tga";
    case ioPXM: return "ppm";
    case ioWBMP: return "wbmp";
    default: return "";
  }
}

TIOFileType FileTypeOfDecoder(const std::string& f) {
  if (f.empty()) return ioUnknown;
  if (f == "bmp" || f == "dib") return ioBMP;
  if (f == "png") return ioPNG;
  if (f == "ico") return ioICO;
  if (f == "cur") return ioCUR;
  if (f == "jpeg" || f == "jpg") return ioJPEG;
  if (f == "gif") return ioGIF;
  if (f == "tiff" || f == "tif") return ioTIFF;
  if (f == "wmp" || f == "jxr") return ioHDP;
  if (f == "dds") return ioDDS;
  if (f == "heif" || f == "heic" || f == "avif") return ioHEIF;
  if (f == "webp") return ioWEBP;
  if (f == "tga") return ioTGA;
  if (f == "pbm" || f == "pgm" || f == "ppm") return ioPXM;
  if (f == "wbmp") return ioWBMP;
  return ioOTHER_WIC;
}

void SetAborting(std::atomic<bool>* Aborting) {
  if (Aborting) Aborting->store(true);
}

// ---- JPEG header facts ---------------------------------------------------------------------

// The header segments of a JPEG (start of image up to the first scan) are all the reader needs
// of the file itself; a few bytes before the start are tolerated. Headers larger than this are
// read no further (what follows is then left unread: only metadata could be missed).
constexpr size_t kMaxJpegHeader = size_t{16} << 20;
constexpr size_t kHeaderBlock = 64 * 1024;

// Offset of the start-of-image marker in d, or n when there is none.
size_t JpegStart(const uint8_t* d, size_t n) {
  size_t i = 0;
  while (i + 1 < n && !(d[i] == 0xFF && d[i + 1] == 0xD8)) ++i;
  return i + 1 < n ? i : n;
}

// Calls Visit(marker, payload, payload length, bytes of it present) for each segment from the
// start of image up to the first scan; Visit returns false to stop.
template <class F>
void WalkJpegSegments(const uint8_t* d, size_t n, F Visit) {
  size_t i = JpegStart(d, n) + 2;
  while (i + 4 <= n && d[i] == 0xFF) {
    const uint8_t m = d[i + 1];
    const size_t len = (size_t{d[i + 2]} << 8) | d[i + 3];
    if (len < 2 || m == 0xDA || m == 0xD9) break;
    if (!Visit(m, d + i + 4, len - 2, std::min(len - 2, n - (i + 4)))) break;
    i += 2 + len;
  }
}

// The header segments of the JPEG at Base in Stream, read a block at a time.
std::vector<uint8_t> ReadJpegHeader(TStream* Stream, int64_t Base) {
  std::vector<uint8_t> h;
  auto have = [&](size_t n) {
    while (h.size() < n && h.size() < kMaxJpegHeader) {
      const size_t old = h.size();
      const size_t want = std::min(kMaxJpegHeader - old, std::max(n - old, kHeaderBlock));
      h.resize(old + want);
      Stream->SetPosition(Base + static_cast<int64_t>(old));
      const int64_t got = Stream->Read(h.data() + old, static_cast<int64_t>(want));
      h.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
      if (got <= 0) break;
    }
    return h.size() >= n;
  };
  have(kHeaderBlock);
  size_t i = JpegStart(h.data(), h.size());
  if (i == h.size()) return h;
  i += 2;
  while (have(i + 4) && h[i] == 0xFF) {
    const uint8_t m = h[i + 1];
    const size_t len = (size_t{h[i + 2]} << 8) | h[i + 3];
    if (len < 2 || m == 0xDA || m == 0xD9) break;
    i += 2 + len;
  }
  have(i + 4);
  h.resize(std::min(h.size(), i + 4));
  return h;
}

// JFIF density of a JPEG header: unit 1 dots per inch, 2 per centimetre; 0 when none.
struct TJfifDensity {
  int Unit = 0;
  int X = 0;
  int Y = 0;
};

TJfifDensity ReadJfifDensity(const std::vector<uint8_t>& h) {
  TJfifDensity r;
  WalkJpegSegments(h.data(), h.size(), [&r](uint8_t m, const uint8_t* p, size_t len, size_t got) {
    if (m != 0xE0 || len < 14 || got < 12 || std::memcmp(p, "JFIF\0", 5) != 0) return true;
    r.Unit = p[7];
    r.X = (p[8] << 8) | p[9];
    r.Y = (p[10] << 8) | p[11];
    return false;
  });
  return r;
}

// A progressive frame keeps the coefficients of every block of the image until the last scan
// (64 of two bytes each); a sequential one needs a row of blocks at a time, which is nothing
// beside the image. 0 for sequential frames.
int64_t ProgressiveCoefficientBytes(const std::vector<uint8_t>& h) {
  int64_t bytes = 0;
  WalkJpegSegments(h.data(), h.size(), [&bytes](uint8_t m, const uint8_t* p, size_t, size_t got) {
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (!frame) return true;
    if ((m & 3) != 2 || got < 6) return false;  // sequential, or a header cut short
    const int64_t height = (p[1] << 8) | p[2], width = (p[3] << 8) | p[4];
    const size_t n = std::min<size_t>(p[5], (got - 6) / 3);
    int hmax = 1, vmax = 1;
    for (size_t c = 0; c < n; ++c) {
      hmax = std::max(hmax, p[6 + 3 * c + 1] >> 4);
      vmax = std::max(vmax, p[6 + 3 * c + 1] & 15);
    }
    int64_t blocks = 0;
    for (size_t c = 0; c < n; ++c) {
      const int hs = p[6 + 3 * c + 1] >> 4, vs = p[6 + 3 * c + 1] & 15;
      blocks += ((width * hs + 8 * hmax - 1) / (8 * hmax)) * ((height * vs + 8 * vmax - 1) / (8 * vmax));
    }
    bytes = blocks * 128;
    return false;
  });
  return bytes;
}

// The tags of the first APP1 EXIF block that the reader passes on.
struct TExifFacts {
  bool Present = false;
  bool DiffersFromDefault = false;
  int Orientation = 1;
  double XRes = 0;
  double YRes = 0;
  int Unit = 2;
  std::string Make, Model, DateTime, DateTimeOriginal, DateTimeDigitized, Software, Description;
  std::string InteropIndex, InteropVersion;
  std::vector<uint8_t> Thumbnail;
};

void ReadExifTexts(const TPWExifData& x, TExifFacts& f) {
  f.Make = x.Text(EXIF_IFD_0, EXIF_TAG_MAKE);
  f.Model = x.Text(EXIF_IFD_0, EXIF_TAG_MODEL);
  f.DateTime = x.Text(EXIF_IFD_0, EXIF_TAG_DATE_TIME);
  f.Software = x.Text(EXIF_IFD_0, EXIF_TAG_SOFTWARE);
  f.Description = x.Text(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION);
  f.DateTimeOriginal = x.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
  f.DateTimeDigitized = x.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED);
  f.InteropIndex = x.Text(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX);
  f.InteropVersion = x.Bytes(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_VERSION);
  for (const std::string* s : {&f.Make, &f.Model, &f.DateTime, &f.Software, &f.Description,
                               &f.DateTimeOriginal, &f.DateTimeDigitized, &f.InteropIndex,
                               &f.InteropVersion}) {
    if (!s->empty()) f.DiffersFromDefault = true;
  }
}

TExifFacts ReadExif(const std::vector<uint8_t>& Header) {
  TExifFacts f;
  const TPWExifData x(Header.data(), Header.size());
  if (!x.Ok()) return f;
  f.Present = x.HasTags(EXIF_IFD_0);
  if (f.Present) {
    const double def = PWIOSettings().DefaultDpiX;
    f.XRes = def;
    f.YRes = PWIOSettings().DefaultDpiY;
    x.Short(EXIF_IFD_0, EXIF_TAG_ORIENTATION, f.Orientation);
    x.Rational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, f.XRes);
    x.Rational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, f.YRes);
    x.Short(EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, f.Unit);
    f.DiffersFromDefault = f.Orientation != 1 || f.XRes != def ||
                           f.YRes != PWIOSettings().DefaultDpiY || f.Unit != 2;
    ReadExifTexts(x, f);
  }
  size_t size = 0;
  const uint8_t* thumb = x.Thumbnail(size);
  if (thumb) f.Thumbnail.assign(thumb, thumb + size);
  return f;
}

// Blanks are the space and every control character, as the platform's trimming counts them.
std::string Trimmed(const std::string& s) {
  auto blank = [](unsigned char c) { return c <= ' '; };
  size_t b = 0, e = s.size();
  while (b < e && blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && blank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

int DenominatorFor(TIOJPEGScale s, int fw, int fh, const TIOParams* p) {
  switch (s) {
    case ioJPEG_AUTOCALC: return JpegScaleDenominator(fw, fh, p->LoadToWidth(), p->LoadToHeight());
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    default: return 1;
  }
}

// Output pixel format and the decoder layout that delivers it.
struct TOutFormat {
  TPWPixelFormat Format;
  TPWImgLayout Layout;
};

TOutFormat OutputFormat(TPWImgSourceKind k, bool Native) {
  if (k == pwiskRGBA) return {pw32RGB, pwilBGRA32};
  if (!Native) {
    if (k == pwiskBlackWhite) return {pw1g, pwilMono};
    return {pw24RGB, pwilBGR24};
  }
  switch (k) {
    case pwiskBlackWhite: return {pw1g, pwilMono};
    case pwiskIndexed1: return {pw8p, pwilIndexed8};
    case pwiskGray: return {pw8g, pwilGray8};
    default: return {pw24RGB, pwilBGR24};
  }
}

size_t RowBytes(TPWImgLayout l, int w) {
  const size_t uw = static_cast<size_t>(w);
  switch (l) {
    case pwilMono: return (uw + 7) / 8;
    case pwilGray8:
    case pwilIndexed8: return uw;
    case pwilBGR24: return uw * 3;
    case pwilBGRA32: return uw * 4;
  }
  return 0;
}

// Checks what decoding Decoder's frame at W x H (0 x 0: stored size) allocates against the
// DataSize bytes of content (a GIF frame of 1 x 1 still gets the whole screen its header
// declares), then reserves it, with the bitmap the rows go to (at most 32 bits a pixel) and
// Extra bytes of the decoder's own, from the decodes' shared budget. Raises with the reason
// when either refuses.
void ReserveDecode(TPWImageReader& Decoder, int W, int H, int64_t DataSize, int64_t Extra,
                   TPWDecodeReservation& Memory) {
  const TPWImgDecodeCost c = Decoder.DecodeCost(W, H);
  const int fw = Decoder.FrameWidth(), fh = Decoder.FrameHeight();
  const bool canvas = int64_t(c.CanvasWidth) * c.CanvasHeight > int64_t(fw) * fh;
  const int64_t sw = canvas ? c.CanvasWidth : fw, sh = canvas ? c.CanvasHeight : fh;
  if (sw * sh / kPWPixelsPerDataByte > DataSize)
    throw EPWException("Image data too small for the declared image size of " + std::to_string(sw) +
                       " x " + std::to_string(sh));
  const int64_t bitmap = PWRowLen(c.Width, 32) * c.Height;
  if (!Memory.Acquire(PWDecodeBudget(), static_cast<uint64_t>(c.Bytes + bitmap + Extra)))
    throw EPWException(Memory.Reason());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TPWWICReader::TPWWICReader() {
  fDpiX = PWIOSettings().DefaultDpiX;
  fDpiY = PWIOSettings().DefaultDpiY;
}

TPWWICReader::~TPWWICReader() { Close(); }

bool TPWWICReader::IsAvailable() { return WICIsAvailable(); }

void TPWWICReader::Close() {
  fDecoder.reset();  // reads from the file: goes first
  fFileStream.reset();
  fHeader.clear();
  fHeader.shrink_to_fit();
  fDataSize = 0;
}

bool TPWWICReader::Open(const std::string& FileName, TIOFileType FileType) {
  Close();
  fFileStream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  return Open(fFileStream.get(), FileType);
}

bool TPWWICReader::Open(TStream* Stream, TIOFileType FileType) {
  fLastError.clear();
  if (!IsAvailable() || Stream == nullptr) {
    fLastError = "no imaging component";
    return false;
  }
  fDecoder.reset();
  fHeader.clear();
  fDataSize = 0;
  try {
    const int64_t base = Stream->Position();
    const int64_t size = Stream->Size() - base;
    if (size <= 0) {
      fLastError = "empty file";
      return false;
    }
    auto dec = std::make_unique<TPWImageReader>();
    if (!dec->Open(Stream, ContainerOf(FileType))) {
      fLastError = dec->LastError().empty() ? "unknown format" : dec->LastError();
      return false;
    }
    if (FileTypeOfDecoder(dec->Format()) == ioJPEG) fHeader = ReadJpegHeader(Stream, base);
    fDataSize = size;
    fDecoder = std::move(dec);
    return true;
  } catch (...) {
    fLastError = PWCaughtReason("TPWWICReader");
    fDecoder.reset();
    return false;
  }
}

int TPWWICReader::GetFrameCount() { return fDecoder ? fDecoder->FrameCount() : 0; }
int TPWWICReader::FrameWidth() { return fDecoder ? fDecoder->FrameWidth() : 0; }
int TPWWICReader::FrameHeight() { return fDecoder ? fDecoder->FrameHeight() : 0; }

TIOFileType TPWWICReader::DecoderFileType() const {
  return fDecoder ? FileTypeOfDecoder(fDecoder->Format()) : ioUnknown;
}

void TPWWICReader::ReadFrameResolution() {
  if (DecoderFileType() != ioJPEG) {
    // Known before decoding for the formats whose header states it; the others tell it when the
    // frame is decoded.
    if (fDecoder->DpiX() > 0 && fDecoder->DpiY() > 0) {
      fDpiX = fDecoder->DpiX();
      fDpiY = fDecoder->DpiY();
    }
    return;
  }
  const TJfifDensity j = ReadJfifDensity(fHeader);
  if (j.Unit == 1 || j.Unit == 2) {
    const double f = j.Unit == 2 ? 2.54 : 1.0;
    fDpiX = j.X * f;
    fDpiY = j.Y * f;
    return;
  }
  // Without a JFIF density the frame's resolution is what the EXIF block states, else the
  // decoder's default of 96.
  const TExifFacts e = ReadExif(fHeader);
  if (e.Present && e.XRes > 0 && e.YRes > 0) {
    const double f = e.Unit == 3 ? 2.54 : 1.0;
    fDpiX = e.XRes * f;
    fDpiY = e.YRes * f;
  } else {
    fDpiX = fDpiY = 96;
  }
}

bool TPWWICReader::TakeThumbnail(TPWBitmap* destBitmap) {
  if (DecoderFileType() != ioJPEG) return false;
  const TExifFacts e = ReadExif(fHeader);
  if (e.Thumbnail.empty()) return false;
  TPWImageReader thumb;
  if (!thumb.Open(e.Thumbnail.data(), e.Thumbnail.size(), "jpeg")) return false;
  TPWDecodeReservation memory;
  try {
    ReserveDecode(thumb, 0, 0, static_cast<int64_t>(e.Thumbnail.size()), 0, memory);
  } catch (const EPWException&) {
    PWCaughtReason("TPWWICReader");
    return false;  // a forged thumbnail: the frame itself is decoded instead
  }
  if (!thumb.Decode(0, 0) || !thumb.Convert(pwilBGR24)) return false;
  const int w = thumb.DecodedWidth(), h = thumb.DecodedHeight();
  if (!destBitmap->Allocate(w, h, pw24RGB)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = destBitmap->GetScanline(y);
    const uint8_t* src = thumb.ScanLine(y);
    if (row && src) std::memcpy(row, src, static_cast<size_t>(w) * 3);
  }
  return true;
}

void TPWWICReader::DecodeFrame(TPWBitmap* destBitmap, int d, bool Native,
                               const TPWProgressEvent& OnProgress, TObject* Sender,
                               std::atomic<bool>* Aborting) {
  const int fw = fDecoder->FrameWidth(), fh = fDecoder->FrameHeight();
  int w = 0, h = 0;
  bool scaled = false;
  if (d >= 2 && fDecoder->SupportsScaling()) {
    int cw = 0, ch = 0;
    fDecoder->ClosestSize(fw / d, fh / d, cw, ch);
    if (cw <= 0 || ch <= 0) throw EPWException("Error GetClosestSize");
    if (cw < fw && ch < fh) {
      w = cw;
      h = ch;
      scaled = true;
    }
  }
  TPWDecodeReservation memory;
  ReserveDecode(*fDecoder, w, h, fDataSize, ProgressiveCoefficientBytes(fHeader), memory);
  if (!fDecoder->Decode(w, h)) throw EPWException("Error reading rows");
  if (scaled && fDecoder->SourceKind() == pwiskIndexed8) throw EPWException("Cannot process indexed!");
  const TOutFormat out = OutputFormat(fDecoder->SourceKind(), Native);
  if (!fDecoder->Convert(out.Layout)) throw EPWException("Error initializing converter");
  w = fDecoder->DecodedWidth();
  h = fDecoder->DecodedHeight();
  if (w <= 0 || h <= 0) throw EPWException("Error getting size");
  if (!destBitmap->Allocate(w, h, out.Format)) throw EPWException("Error reading rows");
  // A bitmap of the same size and format keeps its storage, and with it an alpha channel of
  // what it held before: that alpha is not this frame's.
  if (destBitmap->HasAlphaChannel()) destBitmap->RemoveAlphaChannel(false);
  if (out.Format == pw8p) {
    const std::vector<uint32_t> pal = fDecoder->Palette();
    const int n = std::min<int>(static_cast<int>(pal.size()), destBitmap->GetPaletteLen());
    for (int i = 0; i < n; ++i) {
      const uint32_t c = pal[static_cast<size_t>(i)];
      destBitmap->SetPalette(i, TRGB{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)});
    }
    destBitmap->SetPaletteUsed(std::max(n, 1));
  }
  const size_t len = std::min<size_t>(RowBytes(out.Layout, w), static_cast<size_t>(destBitmap->RowLen()));
  const int step = h > 100 ? std::max(1, PWRound(h / 100.0)) : 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = destBitmap->GetScanline(y);
    const uint8_t* src = fDecoder->ScanLine(y);
    if (!row || !src) throw EPWException("Error reading rows");
    std::memcpy(row, src, len);
    if (OnProgress && y % step == 0) {
      try {
        OnProgress(Sender, PWRound(y * 100.0 / h));
      } catch (...) {
        PWCaughtReason("OnProgress");  // the handler's owner handles its own failures
      }
    }
    if (Aborting && Aborting->load(std::memory_order_relaxed)) break;
  }
  if (out.Layout == pwilBGRA32) {
    // The fourth bytes are the frame's alpha: they become the bitmap's alpha channel, which is
    // where the rest of the library looks for it; a frame that is opaque throughout has none.
    destBitmap->SetAlphaLocation(iaRGBA);
    destBitmap->SetAlphaLocation(iaAlphaChannel);
    destBitmap->HasAlphaChannel(true);
  }
}

void TPWWICReader::ReadMetadata(TIOParams* p) {
  const bool jpeg = DecoderFileType() == ioJPEG;
  const double defX = PWIOSettings().DefaultDpiX, defY = PWIOSettings().DefaultDpiY;
  TExifFacts e;
  if (jpeg) {
    e = ReadExif(fHeader);
  } else {
    e.Orientation = fDecoder->Orientation();
    e.DiffersFromDefault = e.Orientation != 1;
  }
  if (!e.Present) {
    e.XRes = defX;
    e.YRes = defY;
  }
  p->SetEXIF_Orientation(e.Orientation);
  p->SetEXIF_ResolutionUnit(e.Unit);
  p->SetEXIF_Make(e.Make);
  p->SetEXIF_Model(e.Model);
  p->SetEXIF_DateTime(e.DateTime);
  p->SetEXIF_DateTimeOriginal(e.DateTimeOriginal);
  p->SetEXIF_DateTimeDigitized(e.DateTimeDigitized);
  p->SetEXIF_Software(e.Software);
  p->SetEXIF_ImageDescription(e.Description);
  p->SetEXIF_InteropIndex(e.InteropIndex);
  p->SetEXIF_InteropVersion(e.InteropVersion);
  if (e.DiffersFromDefault) p->SetEXIF_HasEXIFData(true);
  const double f = e.Unit == 3 ? 2.54 : 1.0;
  p->UpdateDpi(e.YRes * f, e.XRes * f);
  p->SetEXIF_XResolution(p->DpiX());
  p->SetEXIF_YResolution(p->DpiY());
}

bool TPWWICReader::GetFrame(int frameIndex, TPWBitmap* destBitmap, bool ParamsOnly,
                            const TPWProgressEvent& OnProgress, TObject* Sender,
                            std::atomic<bool>* Aborting, TIOParams* IOParams) {
  if (!IsAvailable() || !fDecoder) {
    if (fLastError.empty()) fLastError = IsAvailable() ? "unknown format" : "no imaging component";
    SetAborting(Aborting);
    return false;
  }
  fLastError.clear();
  try {
    if (!fDecoder->SelectFrame(frameIndex)) throw EPWException("Error getting frame");
    ReadFrameResolution();
    const bool native = IOParams == nullptr || IOParams->NativePixelFormat();
    bool thumbUsed = false;
    if (IOParams && !ParamsOnly && destBitmap &&
        (IOParams->GetThumbnail() || IOParams->RAW_GetEmbeddedJpeg()))
      thumbUsed = IOParams->GetThumbnail() && TakeThumbnail(destBitmap);
    const TIOFileType type = DecoderFileType();
    const int fw = fDecoder->FrameWidth(), fh = fDecoder->FrameHeight();
    int d = 1;
    if ((type == ioJPEG || type == ioHDP) && IOParams) d = DenominatorFor(IOParams->JPEG_Scale(), fw, fh, IOParams);
    if (!thumbUsed && !ParamsOnly) {
      if (!destBitmap) throw EPWException("Error reading rows");
      DecodeFrame(destBitmap, d, native, OnProgress, Sender, Aborting);
      if (type != ioJPEG) ReadFrameResolution();
    }
    if (IOParams) {
      const TPWImgCodecInfo ci = fDecoder->CodecInfo();
      IOParams->WIC_CodecInfo() = TPWWicCodecInfo{ci.Name, ci.Author, ci.Version};
      IOParams->SetFileType(type);
      if (IOParams->GetMetaData()) {
        ReadMetadata(IOParams);
        IOParams->SetRAW_Camera(Trimmed(IOParams->EXIF_Model()));
      }
      if (destBitmap) {
        const int ch = std::max(destBitmap->ChannelCount(), 1);
        IOParams->SetBitsPerSample(destBitmap->BitCount() / ch);
        IOParams->SetSamplesPerPixel(destBitmap->ChannelCount());
      }
      IOParams->SetOriginalWidth(fw);
      IOParams->SetOriginalHeight(fh);
      IOParams->SetJPEG_Scale_Used(d < 2 ? 1 : (destBitmap && destBitmap->Width() < fw ? d : 1));
      IOParams->SetWidth(fw);
      IOParams->SetHeight(fh);
      if (!ParamsOnly && destBitmap) {
        IOParams->SetWidth(destBitmap->Width());
        IOParams->SetHeight(destBitmap->Height());
      }
      IOParams->UpdateDpi(fDpiY, fDpiX);
    }
    return true;
  } catch (...) {
    // The decoder's own text says more than the step that failed.
    const std::string step = PWCaughtReason("TPWWICReader");
    fLastError = fDecoder->LastError().empty() ? step : fDecoder->LastError() + " (" + step + ")";
    SetAborting(Aborting);
    return false;
  }
}

bool WicReadStream(TStream* Stream, TIOFileType FileType, TPWBitmap* Bitmap, bool ParamsOnly,
                   TProgressRec& Progress, TIOParams* Params) {
  bool result = false;
  {
    TPWWICReader reader;
    reader.Open(Stream, FileType);
    result = reader.GetFrame(Params ? Params->ImageIndex() : 0, Bitmap, ParamsOnly,
                             Progress.OnProgress, Progress.Sender, Progress.Aborting, Params);
    if (Params) Params->SetImageCount(reader.GetFrameCount());
    if (!result) SetFailureReason(Progress, reader.LastError());
  }
  if (Progress.OnProgress) {
    try {
      Progress.OnProgress(Progress.Sender, 100);
    } catch (...) {
      PWCaughtReason("OnProgress");
    }
  }
  return result;
}
