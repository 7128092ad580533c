// ReadJpegStream and FindJpegStart: drives the native engine (TPWNativeJPEG) over one stream.
#include "io/pw_jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "io/pw_jpeg_cms.h"
#include "io/pw_jpeg_native.h"
#include "io/pw_registry.h"
#include "io/pw_wic.h"
#include "platform/pw_debuglog.h"
#include "io/pw_decodebudget.h"
#include "platform/pw_stream.h"

namespace {

constexpr int kJpegStartScan = 150;

// Everything one normal read needs, so that the steps stay small functions.
struct TJpegRead {
  TStream* Stream = nullptr;
  TStream* TableStream = nullptr;
  TPWBitmap* Bitmap = nullptr;
  TIOParams* Params = nullptr;
  TProgressRec* Progress = nullptr;
  std::atomic<bool>* Aborting = nullptr;
  bool Preview = false, Raw = false, ReadMetaTags = false, InvertCMYK = false;
  bool ApplyICC = false, ReadICC = false, NativePixelFormat = false;
  int MaxRows = -1;
  int64_t Start = 0;  // absolute position of the JPEG's SOI

  std::optional<TPWNativeJPEG> Engine;
  bool AdjustOrientation = false;
  bool Allocated = false;  // the target holds this read's image (else still the caller's)
  bool UseCMS = false;
  bool Transformed = false;  // the input profile converted at least one row
  TPWJpegColorTransform Cms;
  int FileCS = pwjcsUnknown;
  int OutCS = pwjcsUnknown;
  int RowsDone = 0;
  std::vector<uint8_t> Line;
  TPWDecodeReservation Memory;  // the bitmap and the decoder's buffers, for the whole read

  bool Aborted() const { return Aborting->load(std::memory_order_relaxed); }
  void Abort() { Aborting->store(true); }
  // Stops the read and keeps Reason (unless an earlier reason is kept already).
  void Fail(const std::string& Reason) {
    SetFailureReason(*Progress, Reason);
    Abort();
  }
};

std::string SizeText(int64_t W, int64_t H) { return std::to_string(W) + " x " + std::to_string(H); }

// ---- embedded ICC profile ----

// Byte reader with its own block buffer: the profile scan looks at every byte.
class TByteReader {
public:
  explicit TByteReader(TStream* s) : fStream(s), fBuf(65536) {}
  bool Next(uint8_t& b) {
    if (fPos == fLen) {
      fLen = static_cast<size_t>(std::max<int64_t>(0, fStream->Read(fBuf.data(), fBuf.size())));
      fPos = 0;
      if (fLen == 0) return false;
    }
    b = fBuf[fPos++];
    return true;
  }
  bool Read(uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Next(dst[i])) return false;
    return true;
  }
  bool Skip(size_t n) {
    uint8_t b;
    for (size_t i = 0; i < n; ++i)
      if (!Next(b)) return false;
    return true;
  }

private:
  TStream* fStream;
  std::vector<uint8_t> fBuf;
  size_t fPos = 0, fLen = 0;
};

bool SegmentLength(TByteReader& in, size_t& Length) {
  uint8_t len[2];
  if (!in.Read(len, 2)) return false;
  Length = (size_t(len[0]) << 8) | len[1];
  return Length >= 2;
}

// The chunks of the embedded profile, from the markers in front of the frame: the profile
// describes the frame's samples, so a chunk after the frame header is not part of it, and a
// damaged frame header does not lose a profile read before it. A damaged set is joined as far as
// it goes: each chunk at its sequence number, missing ones adding nothing, the scan ending once
// as many chunks as the count says were read.
std::vector<uint8_t> ScanEmbeddedICC(TStream* Stream) {
  static const char kSig[] = "ICC_PROFILE";  // 12 bytes with the zero
  constexpr size_t kChunkHeader = sizeof kSig + 2;  // then the sequence number and the count
  std::vector<std::vector<uint8_t>> chunks(256);
  TByteReader in(Stream);
  std::vector<uint8_t> data;
  int found = 0;
  uint8_t b = 0;
  bool marker = false;
  while (in.Next(b)) {
    if (!marker) {
      marker = b == 0xFF;
      continue;
    }
    // No segment follows these: stuffed data, restarts, the start of image, fill bytes.
    if (b <= 0xBF || (b >= 0xD0 && b <= 0xD8) || b == 0xFF) {
      marker = b == 0xFF;
      continue;
    }
    marker = false;
    const bool skipped = b == 0xC4 || b == 0xC8 || b == 0xCC || (b >= 0xDA && b <= 0xE1) || b >= 0xE3;
    if (!skipped && b != 0xE2) break;  // a frame header or the end of image
    size_t len = 0;
    if (!SegmentLength(in, len)) break;
    if (skipped) {
      if (!in.Skip(len - 2)) break;
      continue;
    }
    data.resize(len - 2);
    if (!in.Read(data.data(), data.size())) break;
    if (data.size() < kChunkHeader || std::memcmp(data.data(), kSig, sizeof kSig) != 0) continue;
    const int seq = data[12], count = data[13];
    if (seq >= 1) chunks[size_t(seq - 1)].assign(data.begin() + kChunkHeader, data.end());
    if (++found >= count) break;
  }
  std::vector<uint8_t> profile;
  for (const auto& c : chunks) profile.insert(profile.end(), c.begin(), c.end());
  return profile;
}

// Read from the JPEG's start before the decoder sees the stream; the position is restored.
void ReadEmbeddedICC(TJpegRead& r) {
  std::vector<uint8_t> profile;
  try {
    profile = ScanEmbeddedICC(r.Stream);
  } catch (...) {
    PWCaughtReason("ReadJpegStream");  // the decoder meets the same stream and says why
  }
  r.Stream->SetPosition(r.Start);
  if (!profile.empty() && !r.Params->InputICC()->LoadFromBuffer(profile.data(), profile.size()))
    r.Params->FreeInputICC();
}

// ---- header, markers and metadata ----

void ApplyJfifDensity(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  int unit = e.Decomp_GetDensityUnit();
  if (unit == 0 || unit == 1) {
    r.Params->StoreDpi(e.Decomp_GetXDensity(), e.Decomp_GetYDensity());
  } else if (unit == 2) {
    r.Params->StoreDpi(static_cast<int>(std::trunc(e.Decomp_GetXDensity() * 2.54)),
                       static_cast<int>(std::trunc(e.Decomp_GetYDensity() * 2.54)));
  }
}

// The first APP0 (the JFIF header) is left out: writers regenerate it.
void CollectMarkers(TJpegRead& r) {
  TPWMarkerList& list = r.Params->JPEG_MarkerList();
  list.Clear();
  bool firstApp0 = true;
  TPWNativeJPEG& e = *r.Engine;
  for (TPWJpegMarker m = e.Decomp_GetMarkerList(); m; m = e.GetMarkerNext(m)) {
    int id = e.GetMarkerID(m);
    if (id == 0xE0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list.AddMarker(static_cast<uint8_t>(id), e.GetMarkerData(m), e.GetMarkerLength(m));
  }
}

void ReadXMP(TIOParams* Params) {
  static const char kXmpSig[] = "http://ns.adobe.com/xap/1.0/";
  const TPWMarkerList& list = Params->JPEG_MarkerList();
  for (int i = 0; i < list.Count(); ++i) {
    const std::vector<uint8_t>& d = list.MarkerData(i);
    if (list.MarkerType(i) != 0xE1 || d.size() < 30 || std::memcmp(d.data(), kXmpSig, 24) != 0)
      continue;
    auto zero = std::find(d.begin(), d.end(), uint8_t(0));
    if (zero == d.end()) continue;
    Params->SetXMP_Info(std::string(zero + 1, d.end()));
    return;
  }
}

void ReadMetadata(TJpegRead& r) {
  TIOParams* p = r.Params;
  const TPWMarkerList& list = p->JPEG_MarkerList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == 0xED &&
        p->IPTC_Info().LoadFromAPP13(list.MarkerData(i).data(), list.MarkerLength(i)))
      break;
  const int dx = p->DpiX(), dy = p->DpiY();
  for (int i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == 0xE1 &&
        LoadExifFromApp1(list.MarkerData(i).data(), list.MarkerLength(i), p, true))
      break;
  if (dx == 1 && dy == 1) {
    double f = p->EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
    p->SetDpiX(static_cast<int>(std::clamp(std::trunc(p->EXIF_XResolution() * f), -1.0, 1e9)));
    p->SetDpiY(static_cast<int>(std::clamp(std::trunc(p->EXIF_YResolution() * f), -1.0, 1e9)));
  } else {
    p->SetDpiX(dx);
    p->SetDpiY(dy);
  }
  if (p->JPEG_EnableAdjustOrientation() && !r.Preview) r.AdjustOrientation = true;
  ReadXMP(p);
}

void ApplyInteroperability(TJpegRead& r) {
  TPWInteroperabilityIndexUsage u = PWIOSettings().EXIFInteroperabilityIndexUsage;
  if (r.Params->EXIF_InteropIndex() != "R03" || r.Params->HasInputICC()) return;
  if (u != pwiiApplyOnly && u != pwiiApplyAndReset) return;
  const std::vector<uint8_t>& adobe = PWAdobeRGB1998Profile();
  if (!r.Params->InputICC()->LoadFromBuffer(adobe.data(), adobe.size())) r.Params->FreeInputICC();
}

void ChooseColorSpace(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  TIOParams* p = r.Params;
  r.FileCS = e.Decomp_GetJpegColorSpace();
  r.OutCS = r.FileCS;
  switch (r.FileCS) {
    case pwjcsGrayscale:
      p->SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
      p->SetSamplesPerPixel(1);
      break;
    case pwjcsRGB:
      p->SetJPEG_ColorSpace(ioJPEG_RGB);
      p->SetSamplesPerPixel(3);
      break;
    case pwjcsYCbCr:
      p->SetJPEG_ColorSpace(ioJPEG_YCbCr);
      p->SetSamplesPerPixel(3);
      if (!r.Raw) r.OutCS = pwjcsRGB;
      break;
    case pwjcsCMYK:
      p->SetJPEG_ColorSpace(ioJPEG_CMYK);
      p->SetSamplesPerPixel(4);
      break;
    case pwjcsYCCK:
      p->SetJPEG_ColorSpace(ioJPEG_YCbCrK);
      p->SetSamplesPerPixel(4);
      r.OutCS = pwjcsCMYK;
      break;
    default:
      break;
  }
  e.Decomp_SetOutColorSpace(r.OutCS);
}

int ScaleDenominator(const TIOParams* p, int w, int h) {
  switch (p->JPEG_Scale()) {
    case ioJPEG_AUTOCALC: return JpegScaleDenominator(w, h, p->LoadToWidth(), p->LoadToHeight());
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    default: return 1;
  }
}

void SetupDecoding(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  TIOParams* p = r.Params;
  p->SetImageCount(1);
  p->SetBitsPerSample(8);
  ChooseColorSpace(r);
  const TIOJPEGDctMethod m = p->JPEG_DCTMethod();
  e.Decomp_SetDCTMethod(m == ioJPEG_IFAST ? pwjdctIFast : m == ioJPEG_FLOAT ? pwjdctFloat : pwjdctISlow);
  p->SetJPEG_Progressive(e.Decomp_GetProgressiveMode());
  p->SetOriginalWidth(e.Decomp_GetImageWidth());
  p->SetOriginalHeight(e.Decomp_GetImageHeight());
  const int d = ScaleDenominator(p, e.Decomp_GetImageWidth(), e.Decomp_GetImageHeight());
  e.Decomp_SetScale(1, d);
  p->SetJPEG_Scale_Used(d);
}

// ---- rows ----

TPWPixelFormat TargetFormat(const TJpegRead& r) {
  if (r.OutCS == pwjcsUnknown) return pwNull;  // no rows could be read into any format
  if (!r.NativePixelFormat) return pw24RGB;
  switch (r.OutCS) {
    case pwjcsGrayscale: return pw8g;
    case pwjcsCMYK: return pwCMYK;
    case pwjcsRGB:
    case pwjcsYCbCr:
    case pwjcsYCCK: return pw24RGB;
    default: return pwNull;
  }
}

void GrayToBGR(const uint8_t* src, uint8_t* dst, int w) {
  for (int x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
}

// Stored CMYK bytes are inverted ink values (255 = none), as Adobe writes them.
void CmykToBGR(const uint8_t* src, uint8_t* dst, int w) {
  for (int x = 0; x < w; ++x, src += 4, dst += 3) {
    const unsigned k = src[3];
    dst[0] = static_cast<uint8_t>(k * src[2] / 255);
    dst[1] = static_cast<uint8_t>(k * src[1] / 255);
    dst[2] = static_cast<uint8_t>(k * src[0] / 255);
  }
}

bool EnsureTransform(TJpegRead& r, bool Cmyk) {
  if (!r.UseCMS) return false;
  if (!r.Cms.Usable() && !r.Transformed) {
    if (!r.Cms.Create(*r.Params->InputICC(), Cmyk)) r.UseCMS = false;
  }
  return r.Cms.Usable();
}

// Reads one output line into Row; returns the lines read, or -1 to stop.
int ReadOneLine(TJpegRead& r, uint8_t* Row, int W, int prevLines) {
  TPWNativeJPEG& e = *r.Engine;
  uint8_t* line = r.Line.data();
  uint8_t* direct[1] = {Row};
  uint8_t* buffered[1] = {line};
  switch (r.OutCS) {
    case pwjcsGrayscale:
      if (r.Bitmap->PixelFormat() == pw8g) return e.Decomp_ReadScanlines(direct, 1);
      prevLines = e.Decomp_ReadScanlines(buffered, 1);
      GrayToBGR(line, Row, W);
      return prevLines;
    case pwjcsRGB:
      if (!EnsureTransform(r, false)) return e.Decomp_ReadScanlines(direct, 1);
      prevLines = e.Decomp_ReadScanlines(buffered, 1);
      r.Cms.Convert(line, Row, W);
      r.Transformed = true;
      return prevLines;
    case pwjcsYCbCr:
      return e.Decomp_ReadScanlines(direct, 1);
    case pwjcsCMYK:
      if (r.Bitmap->PixelFormat() == pwCMYK) {
        prevLines = e.Decomp_ReadScanlines(direct, 1);
        return r.Aborted() ? -1 : prevLines;
      }
      prevLines = e.Decomp_ReadScanlines(buffered, 1);
      if (r.Aborted()) return -1;
      if (r.InvertCMYK)
        for (int i = 0; i < 4 * W; ++i) line[i] = static_cast<uint8_t>(255 - line[i]);
      if (EnsureTransform(r, true)) {
        r.Cms.Convert(line, Row, W);
        r.Transformed = true;
      } else {
        CmykToBGR(line, Row, W);
      }
      return prevLines;
    default:
      return prevLines;
  }
}

void DecodeRows(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  e.Decomp_StartDecompress();
  if (r.Aborted()) return;
  const int W = e.Decomp_GetOutputWidth(), H = e.Decomp_GetOutputHeight();
  r.Params->SetWidth(W);
  r.Params->SetHeight(H);
  r.Line.assign(static_cast<size_t>(W) * std::max(4, e.Decomp_GetOutputComponents()), 0);
  // A colour space without a pixel format would "decode" nothing yet count every row done,
  // leaving the previous picture (or none) behind as a success: refuse it instead.
  const TPWPixelFormat fmt = TargetFormat(r);
  if (fmt == pwNull) {
    r.Fail("Unsupported JPEG colour space");
    return;
  }
  if (!r.Bitmap->Allocate(W, H, fmt)) {
    r.Fail("Not enough memory for a " + SizeText(W, H) + " image");  // refused before decoding
    return;
  }
  r.Allocated = true;
  if (r.MaxRows < 0) r.MaxRows = r.Bitmap->Height();
  TProgressRec& pr = *r.Progress;
  pr.per1 = 100.0 / H;
  pr.val = 0;
  int last = -1, lines = 1;
  while (e.Decomp_GetOutputScanline() < H && r.RowsDone < r.MaxRows) {
    uint8_t* row = r.Bitmap->GetScanline(r.RowsDone);
    if (!row) break;
    lines = ReadOneLine(r, row, W, lines);
    if (lines < 0) break;
    r.RowsDone += lines;
    pr.val += lines;
    if (!ProgressStep(pr, static_cast<int>(pr.val * pr.per1), last)) break;
  }
  if (r.RowsDone < r.MaxRows)
    r.Fail(r.Aborted() ? "The load was cancelled" : "The image ended before all its rows were decoded");
}

// The decoder fills in whatever data is missing, so a forged frame header would give gigabytes
// of rows from nothing: besides the data floor of every reader (kPWPixelsPerDataByte),
// Huffman-coded data costs at least one bit per block, of which a sixteenth is asked for. The
// wide margins still let moderately cut-off files decode with their warning. Only the data up
// to the end marker counts: bytes appended after it are no image.
constexpr int64_t kMinDataFraction = 16;

// Bytes of JPEG data from the start of image to the end-of-image marker (or the stream's end),
// counted no further than Limit. The decoder has read the header up to the first scan; the scan
// data and the segments between later scans are walked without decoding (0xFF is always
// followed by 0x00 or a restart marker inside entropy-coded data).
int64_t JpegDataBytes(TJpegRead& r, int64_t Limit) {
  TStream* s = r.Stream;
  const int64_t saved = s->Position();
  const int64_t next = saved - r.Engine->Decomp_GetBufferedBytes();
  int64_t count = next - r.Start;
  if (count >= Limit) return count;
  s->SetPosition(next);
  TByteReader in(s);
  uint8_t b = 0;
  bool marker = false;
  while (count < Limit && in.Next(b)) {
    ++count;
    if (!marker) {
      marker = b == 0xFF;
      continue;
    }
    if (b == 0xFF) continue;  // fill byte
    marker = false;
    if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) continue;
    if (b == 0xD9) {
      count -= 2;
      break;
    }
    uint8_t len[2];
    if (!in.Read(len, 2)) break;
    const size_t n = (size_t(len[0]) << 8) | len[1];
    if (n < 2) break;
    count += 2;
    const size_t skip = static_cast<size_t>(std::min<int64_t>(int64_t(n - 2), std::max<int64_t>(0, Limit - count)));
    if (!in.Skip(skip)) break;
    count += static_cast<int64_t>(skip);
  }
  s->SetPosition(saved);
  return count;
}

bool PlausibleDataSize(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  const int64_t pixels = int64_t(e.Decomp_GetImageWidth()) * e.Decomp_GetImageHeight();
  const int64_t need = std::max(pixels / kPWPixelsPerDataByte, e.Decomp_GetHuffmanBlockCount() / 8 / kMinDataFraction);
  if (need <= 0) return true;
  int64_t available = -1;
  try {
    available = JpegDataBytes(r, need);
  } catch (...) {
    PWCaughtReason("ReadJpegStream");
    return true;  // the stream cannot tell: let the decoder find out
  }
  return available >= need;
}

// Decodes running at once share one memory budget: the bitmap's rows and a progressive
// frame's coefficients (two bytes for each of the 64 of every block, held until the last scan)
// are reserved before either exists, waiting for room while other decodes hold it.
bool ReserveDecodeMemory(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  const int64_t W = e.Decomp_GetImageWidth(), H = e.Decomp_GetImageHeight();
  const int64_t d = std::max(1, r.Params->JPEG_Scale_Used());
  const TPWPixelFormat fmt = TargetFormat(r);
  int64_t bytes = fmt == pwNull ? 0 : PWRowLen(int((W + d - 1) / d), PWPixelFormatBitCount[fmt]) * ((H + d - 1) / d);
  if (e.Decomp_GetProgressiveMode()) {
    const int64_t limit = static_cast<int64_t>(JpegDecoderMemoryLimit());
    const int64_t blocks = e.Decomp_GetHuffmanBlockCount();
    // Past its own limit the decoder refuses such a frame as it starts, before any bitmap.
    if (blocks * 128 > limit) return true;
    const int64_t guess = (W + 7) / 8 * ((H + 7) / 8) * std::max(1, r.Params->SamplesPerPixel());
    bytes += std::min((blocks ? blocks : guess) * 128, limit);
  }
  if (r.Memory.Acquire(PWDecodeBudget(), static_cast<uint64_t>(bytes))) return true;
  r.Fail(r.Memory.Reason());
  return false;
}

// ---- the read ----

bool StartEngine(TJpegRead& r) {
  r.Engine.emplace(r.Aborting);
  r.Engine->Decomp_CreateDecompress();
  return !r.Aborted();
}

void ReadBody(TJpegRead& r) {
  TPWNativeJPEG& e = *r.Engine;
  if (r.TableStream && r.TableStream != r.Stream && !r.Preview) {
    e.Decomp_SetupReadStream(r.TableStream);
    e.Decomp_ReadHeader(false);
  }
  e.Decomp_SetupReadStream(r.Stream);
  if (r.Aborted()) return;
  e.Decomp_SaveMarkers(0xFE, 0xFFFF);
  for (int m = 0xE0; m <= 0xEF; ++m) e.Decomp_SaveMarkers(m, 0xFFFF);
  e.Decomp_ReadHeader(true);
  ApplyJfifDensity(r);
  CollectMarkers(r);
  if (r.ReadMetaTags && r.Params->GetMetaData()) ReadMetadata(r);
  ApplyInteroperability(r);
  r.UseCMS = r.Params->HasInputICC() && PWIOSettings().EnableCMS;
  if (r.Aborted()) return;
  SetupDecoding(r);
  if (r.Preview) {
    r.Params->SetWidth(e.Decomp_GetImageWidth());
    r.Params->SetHeight(e.Decomp_GetImageHeight());
    return;
  }
  if (!PlausibleDataSize(r)) {
    r.Fail("JPEG data too small for the declared image size of " +
           SizeText(e.Decomp_GetImageWidth(), e.Decomp_GetImageHeight()));
    return;
  }
  if (ReserveDecodeMemory(r)) DecodeRows(r);
}

void DropAPP2Markers(TPWMarkerList& list) {
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.MarkerType(i) == 0xE2) list.DeleteMarker(i);
}

// Inside a handler: why the read failed. A stream that failed comes first (the decoder took it
// for the end of the data, so its own text speaks of that), then the decoder's own text for its
// error, then the exception's.
std::string DecoderReason(TJpegRead& r) {
  std::string caught = PWCaughtReason("ReadJpegStream");
  if (!r.Engine) return caught;
  if (std::string stream = r.Engine->GetStreamErrorText(); !stream.empty()) return stream;
  std::string text = r.Engine->GetErrorText();
  return text.empty() ? caught : text;
}

void Finish(TJpegRead& r) {
  TIOParams* p = r.Params;
  if (r.ApplyICC && r.UseCMS && r.Transformed) {
    r.Cms.Discard();
    DropAPP2Markers(p->JPEG_MarkerList());
    if (PWIOSettings().EXIFInteroperabilityIndexUsage == pwiiApplyAndReset) {
      p->SetEXIF_InteropIndex("");
      p->SetEXIF_InteropVersion("");
    }
  } else if (p->HasInputICC()) {
    r.Bitmap->SetColorProfile(p->InputICC()->Raw());
  }
  if (!r.Aborted() && !r.Preview) {
    r.Engine->DisableAbortings();
    try {
      r.Engine->Decomp_FinishDecompress();
    } catch (...) {
      r.Fail(DecoderReason(r));
    }
  }
  if (r.Engine->GetNumWarnings() > 0) {
    p->SetJPEG_WarningTot(r.Engine->GetNumWarnings());
    p->SetJPEG_WarningCode(r.Engine->GetErrMsgCode());
    p->SetJPEG_WarningText(r.Engine->GetFirstWarningText());
  }
  // A read refused before it allocated the target (data floor, budget, colour space, memory)
  // left the caller's previous image there: that one is not this file's to turn, and the
  // orientation stays what the file says, since nothing was turned upright.
  if (r.AdjustOrientation && r.Allocated) {
    try {
      ApplyExifOrientation(r.Bitmap, p->EXIF_Orientation());
    } catch (...) {
      r.Fail(PWCaughtReason("ReadJpegStream"));
    }
    p->SetEXIF_Orientation(1);
  }
  r.Engine.reset();  // destroys the decompression with its managers
}

int NormalRead(TJpegRead& r) {
  r.Params->SetJPEG_WarningTot(0);
  r.Params->SetJPEG_WarningCode(0);
  r.Params->SetJPEG_WarningText("");
  std::string unreadable;
  const int64_t start = FindJpegStart(r.Stream, true, &unreadable);
  if (start < 0) {
    r.Fail(unreadable.empty() ? "Not a JPEG file: no start of image" : unreadable);
    return 0;
  }
  r.Stream->SetPosition(start);
  r.Start = start;
  if (r.ReadICC) ReadEmbeddedICC(r);
  try {
    if (StartEngine(r)) ReadBody(r);
  } catch (...) {
    r.Fail(DecoderReason(r));
  }
  if (r.Engine) Finish(r);
  return r.RowsDone;
}

// Small displays take the EXIF thumbnail instead of decoding the main image.
int ExifThumbnailRead(TJpegRead& r) {
  TIOParams* p = r.Params;
  TStream* s = r.Stream;
  const int64_t origin = s->Position();
  if (TPWBitmap* eb = p->EXIF_BitmapOpt()) eb->FreeImage(true);
  p->SetJPEG_GetExifThumbnail(false);
  const int w0 = p->Width(), h0 = p->Height();
  ReadJpegStream(s, r.TableStream, r.Bitmap, p, *r.Progress, true, r.Raw, true, r.InvertCMYK,
                 r.ApplyICC, false, -1, r.NativePixelFormat);
  s->SetPosition(origin);
  p->SetJPEG_GetExifThumbnail(true);
  TPWBitmap* eb = p->EXIF_BitmapOpt();
  if (eb && !eb->IsEmpty()) {
    r.Bitmap->AssignEx(eb, false);
    return 0;
  }
  if (p->JPEG_Scale() == ioJPEG_FULLSIZE) {
    s->SetPosition(origin);
    p->SetLoadToWidth(300);
    p->SetLoadToHeight(300);
    p->SetJPEG_Scale(ioJPEG_AUTOCALC);
    p->SetJPEG_GetExifThumbnail(false);
    int rows = ReadJpegStream(s, r.TableStream, r.Bitmap, p, *r.Progress, false, r.Raw, true,
                              r.InvertCMYK, r.ApplyICC, false, -1, r.NativePixelFormat);
    p->SetJPEG_Scale(ioJPEG_FULLSIZE);
    p->SetWidth(w0);
    p->SetHeight(h0);
    p->SetJPEG_GetExifThumbnail(true);
    return rows;
  }
  s->SetPosition(origin);
  p->SetWidth(w0);
  p->SetOriginalWidth(w0);
  p->SetHeight(h0);
  p->SetOriginalHeight(h0);
  return -1;  // go on with the normal read
}

}  // namespace

int64_t FindJpegStart(TStream* Stream, bool Scan, std::string* Reason) {
  const int64_t pos = Stream->Position();
  uint8_t buf[kJpegStartScan + 2];
  const int64_t want = Scan ? sizeof buf : 3;
  int64_t n = 0;
  try {
    // Buffered streams may hand out less than asked for at a block boundary.
    for (int64_t got = 1; n < want && got > 0; n += got)
      got = std::max<int64_t>(0, Stream->Read(buf + n, want - n));
  } catch (...) {
    n = 0;
    PWKeepCaughtReason("FindJpegStart", Reason);
  }
  Stream->SetPosition(pos);
  const int64_t last = Scan ? kJpegStartScan : 1;
  for (int64_t i = 0; i < last && i + 3 <= n; ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return Scan ? pos + i : 0;
  return -1;
}

int ReadJpegStream(TStream* Stream, TStream* TableStream, TPWBitmap* Bitmap, TIOParams* Params,
                   TProgressRec& Progress, bool Preview, bool Raw, bool ReadMetaTags,
                   bool InvertCMYK, bool ApplyICC, bool ReadICC, int MaxRows,
                   bool NativePixelFormat) {
  std::atomic<bool> localAborting{false};
  TJpegRead r;
  r.Stream = Stream;
  r.TableStream = TableStream;
  r.Bitmap = Bitmap;
  r.Params = Params;
  r.Progress = &Progress;
  r.Aborting = Progress.Aborting ? Progress.Aborting : &localAborting;
  r.Preview = Preview;
  r.Raw = Raw;
  r.ReadMetaTags = ReadMetaTags;
  r.InvertCMYK = InvertCMYK;
  r.ApplyICC = ApplyICC;
  r.ReadICC = ReadICC;
  r.MaxRows = MaxRows;
  r.NativePixelFormat = NativePixelFormat;
  if (!Stream || !Bitmap || !Params) {
    r.Abort();
    return 0;
  }
  switch (PWResolveJpegEngine()) {
    case pwenWIC:
      Params->SetImageIndex(0);
      // The engine pwenWIC reads JPEG through the imaging-component reader.
      WicReadStream(Stream, ioJPEG, Bitmap, Preview, Progress, Params);
      return 0;
    case pwenNone:
      r.Abort();
      return 0;
    default:
      break;
  }
  if (Params->JPEG_GetExifThumbnail()) {
    int rows = ExifThumbnailRead(r);
    if (rows >= 0) return rows;
  }
  return NormalRead(r);
}
