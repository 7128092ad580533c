// Content detection: every format's test as a cheap yes/no on the bytes at the stream position,
// tried in a fixed order so that containers that wrap other formats are decided first.
#include "io/pw_detect.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "io/pw_registry.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_imagereader.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"

namespace {

// The signatures below fit in the first 1 KiB; the few tests that need more read on demand.
constexpr size_t kHeadSize = 1024;
// What the imaging component gets to look at when asked whether it knows the stream.
constexpr int64_t kPlatformProbeSize = 1 << 16;

// Bytes of the stream from the detection's start position P, read once and kept; every access
// is bounds-checked so that a short stream simply fails the tests.
class TProbe {
public:
  TProbe(TStream* s, int64_t p) : fStream(s), fPos(p), fSize(s->Size()) {
    fStream->SetPosition(fPos);
    fHead.resize(kHeadSize);
    const int64_t n = ReadSome(fHead.data(), static_cast<int64_t>(kHeadSize));
    fHead.resize(static_cast<size_t>(n));
    fStream->SetPosition(fPos);
  }

  int64_t Size() const { return fSize; }
  size_t HeadLen() const { return fHead.size(); }
  const uint8_t* Head() const { return fHead.data(); }

  bool Has(size_t off, size_t len) const { return off <= fHead.size() && len <= fHead.size() - off; }
  int Byte(size_t off) const { return off < fHead.size() ? fHead[off] : -1; }
  bool Equals(size_t off, const char* text, size_t len) const {
    return Has(off, len) && std::memcmp(fHead.data() + off, text, len) == 0;
  }
  bool Equals(size_t off, const char* text) const { return Equals(off, text, std::strlen(text)); }
  // The first n bytes read as a zero-terminated text.
  bool TextIs(size_t n, const char* text) const {
    const size_t tl = std::strlen(text);
    if (tl >= n || !Equals(0, text, tl)) return false;
    return Byte(tl) == 0;
  }
  bool Contains(const char* text, size_t within) const {
    const size_t tl = std::strlen(text);
    const size_t end = std::min(within, fHead.size());
    if (tl > end) return false;
    return std::search(fHead.begin(), fHead.begin() + static_cast<std::ptrdiff_t>(end), text,
                       text + tl) != fHead.begin() + static_cast<std::ptrdiff_t>(end);
  }
  uint16_t U16(size_t off, bool le) const {
    if (!Has(off, 2)) return 0;
    const uint8_t* p = fHead.data() + off;
    return le ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t U32(size_t off, bool le) const {
    if (!Has(off, 4)) return 0;
    const uint8_t* p = fHead.data() + off;
    return le ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
              : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
  }

  // Reads len bytes at offset off from P; false (nothing read) when they are not all there.
  bool ReadAt(int64_t off, void* buf, int64_t len) {
    if (off < 0 || len < 0 || fPos + off > fSize || len > fSize - fPos - off) return false;
    fStream->SetPosition(fPos + off);
    const bool ok = ReadSome(buf, len) == len;
    fStream->SetPosition(fPos);
    return ok;
  }

  TStream* Stream() const { return fStream; }
  int64_t Pos() const { return fPos; }

private:
  int64_t ReadSome(void* buf, int64_t len) {
    auto* p = static_cast<uint8_t*>(buf);
    int64_t done = 0;
    while (done < len) {
      const int64_t n = fStream->Read(p + done, len - done);
      if (n <= 0) break;
      done += n;
    }
    return done;
  }

  TStream* fStream;
  int64_t fPos;
  int64_t fSize;
  std::vector<uint8_t> fHead;
};

// ---- TIFF structure ----------------------------------------------------------------------

struct TTiffFacts {
  bool IsTiff = false;
  bool IsRawCamera = false;
};

constexpr uint16_t kTagWidth = 256, kTagHeight = 257, kTagPhotometric = 262, kTagSubIFDs = 330,
                   kTagTiffEP = 37398, kTagDNGVersion = 50706;
constexpr uint32_t kPhotometricCFA = 32803, kPhotometricLinearRaw = 34892;

// Olympus writes its raw files as TIFF with its own magic numbers in place of 42.
bool IsTiffMagic(uint16_t magic) { return magic == 42 || magic == 0x4F52 || magic == 0x5352; }

uint32_t TiffEntryValue(const uint8_t* e, bool le) {
  auto u16 = [&](int o) { return le ? uint32_t(e[o] | e[o + 1] << 8) : uint32_t(e[o] << 8 | e[o + 1]); };
  auto u32 = [&](int o) {
    return le ? (uint32_t{e[o]} | uint32_t{e[o + 1]} << 8 | uint32_t{e[o + 2]} << 16 | uint32_t{e[o + 3]} << 24)
              : (uint32_t{e[o]} << 24 | uint32_t{e[o + 1]} << 16 | uint32_t{e[o + 2]} << 8 | uint32_t{e[o + 3]});
  };
  const uint32_t type = u16(2);
  return type == 3 ? u16(8) : u32(8);  // SHORT values sit left-justified in the value field
}

TTiffFacts ProbeTiff(TProbe& pr) {
  TTiffFacts f;
  const int b0 = pr.Byte(0), b1 = pr.Byte(1);
  bool le;
  if (b0 == 'I' && b1 == 'I') le = true;
  else if (b0 == 'M' && b1 == 'M') le = false;
  else return f;
  if (!IsTiffMagic(pr.U16(2, le))) return f;
  const uint32_t ifd = pr.U32(4, le);
  if (ifd < 8) return f;
  f.IsTiff = true;
  uint8_t cnt[2];
  if (!pr.ReadAt(ifd, cnt, 2)) return f;  // a TIFF header whose directory lies outside: still TIFF
  const int n = le ? (cnt[0] | cnt[1] << 8) : (cnt[0] << 8 | cnt[1]);
  std::vector<uint8_t> entries(static_cast<size_t>(n) * 12);
  if (n == 0 || !pr.ReadAt(int64_t{ifd} + 2, entries.data(), static_cast<int64_t>(entries.size())))
    return f;
  uint32_t w = 0, h = 0;
  bool subIFDs = false, tiffEP = false;
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = entries.data() + static_cast<size_t>(i) * 12;
    const uint16_t tag = le ? uint16_t(e[0] | e[1] << 8) : uint16_t(e[0] << 8 | e[1]);
    const uint32_t v = TiffEntryValue(e, le);
    switch (tag) {
      case kTagWidth: w = v; break;
      case kTagHeight: h = v; break;
      case kTagPhotometric:
        if (v == kPhotometricCFA || v == kPhotometricLinearRaw) f.IsRawCamera = true;
        break;
      case kTagSubIFDs: subIFDs = true; break;
      case kTagTiffEP: tiffEP = true; break;
      case kTagDNGVersion: f.IsRawCamera = true; break;
      default: break;
    }
  }
  // Raw files keep a small preview as their first image and the sensor data in sub-directories.
  if (subIFDs && tiffEP && w < 200 && h < 200) f.IsRawCamera = true;
  return f;
}

// ---- signatures ---------------------------------------------------------------------------

bool IsDicom(const TProbe& p) { return p.Size() > 132 && p.Equals(128, "DICM"); }

// The camera-raw byte-order signature: "II" or "MM" followed by "RO", "OR" or "RS".
bool IsCameraRawSignature(const TProbe& p) {
  if (!(p.Equals(0, "II") || p.Equals(0, "MM"))) return false;
  return p.Equals(2, "RO") || p.Equals(2, "OR") || p.Equals(2, "RS");
}

bool IsPNG(const TProbe& p) {
  return p.Size() > 8 && p.Equals(0, "\x89PNG\r\n\x1a\n", 8);
}

// Icon and cursor directories: reserved 0, type 1 (icon) or 2 (cursor), then plausible entries.
bool IsIconDir(TProbe& p, int type) {
  if (p.U16(0, true) != 0 || p.U16(2, true) != type) return false;
  const int count = p.U16(4, true);
  if (count < 1 || !p.Has(6, 16)) return false;
  const uint8_t* e = p.Head() + 6;
  if (e[3] != 0) return false;  // reserved byte of the first entry
  const uint32_t size = p.U32(6 + 8, true), offset = p.U32(6 + 12, true);
  if (size == 0 || offset < 6u + 16u * static_cast<uint32_t>(count)) return false;
  return int64_t{offset} < p.Size();
}

// Targa has no magic number; its header fields must all hold values that the format allows.
bool IsTarga(const TProbe& p) {
  if (p.Size() < 18 || !p.Has(0, 18)) return false;
  const int cmapType = p.Byte(1), imgType = p.Byte(2), depth = p.Byte(16);
  if (cmapType > 1) return false;
  static constexpr int kTypes[] = {1, 2, 3, 9, 10, 11, 32, 33};
  if (std::find(std::begin(kTypes), std::end(kTypes), imgType) == std::end(kTypes)) return false;
  const bool mapped = imgType == 1 || imgType == 9 || imgType == 32 || imgType == 33;
  if (mapped != (cmapType == 1)) return false;
  if (cmapType == 1) {
    const int entryBits = p.Byte(7);
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) return false;
  } else if (p.U16(3, true) != 0 || p.U16(5, true) != 0 || p.Byte(7) != 0) {
    return false;
  }
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if ((p.Byte(17) & 0xC0) != 0) return false;  // interleaving bits, never set by writers
  return p.U16(12, true) > 0 && p.U16(14, true) > 0;
}

bool IsPortablePixmap(const TProbe& p) {
  if (p.Byte(0) != 'P' || p.Byte(1) < '1' || p.Byte(1) > '7') return false;
  const int c = p.Byte(2);
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsJP2(const TProbe& p) { return p.Equals(0, "\0\0\0\x0CjP  \r\n\x87\n", 12); }
bool IsJ2K(const TProbe& p) { return p.Equals(0, "\xFF\x4F\xFF\x51", 4); }
bool IsAVI(const TProbe& p) { return p.Equals(0, "RIFF") && p.Equals(8, "AVI "); }
bool IsDCX(const TProbe& p) { return p.U32(0, true) == 0x3ADE68B1u; }

bool IsWMF(const TProbe& p) {
  if (p.U32(0, true) == 0x9AC6CDD7u) return true;  // placeable metafile
  const uint16_t type = p.U16(0, true), hdr = p.U16(2, true), ver = p.U16(4, true);
  return (type == 1 || type == 2) && hdr == 9 && (ver == 0x0300 || ver == 0x0100);
}

bool IsEMF(const TProbe& p) { return p.U32(0, true) == 1 && p.Equals(40, " EMF"); }

bool IsPSD(const TProbe& p) {
  if (!p.Equals(0, "8BPS")) return false;
  const uint16_t ver = p.U16(4, false);
  return ver == 1 || ver == 2;
}

bool IsBMP(const TProbe& p) { return p.Size() > 14 && p.Equals(0, "BM"); }

bool IsCameraRaw(const TProbe& p, const TTiffFacts& tiff) {
  if (tiff.IsTiff && tiff.IsRawCamera) return true;
  if (IsCameraRawSignature(p)) return true;
  if (p.Equals(0, "II") && p.Equals(2, "\x2A\0", 2) && p.Equals(8, "CR")) return true;  // CR2
  if (p.Equals(0, "II\x1A\0\0\0HEAPCCDR", 14)) return true;                              // CRW
  if (p.Equals(4, "ftypcrx ")) return true;                                               // CR3
  if (p.Equals(0, "FUJIFILMCCD-RAW")) return true;                                        // RAF
  if (p.Equals(0, "FOVb")) return true;                                                   // X3F
  if (p.Equals(0, "\0MRM", 4)) return true;                                               // MRW
  return p.Equals(0, "IIU\0", 4);                                                         // RW2
}

bool IsPDF(const TProbe& p) { return p.Contains("%PDF-", kHeadSize); }
bool IsSVG(const TProbe& p) { return p.Contains("<svg", 500); }
bool IsWebP(const TProbe& p) { return p.Equals(0, "RIFF") && p.Equals(8, "WEBP"); }

bool IsArchive(TProbe& p) {
  if (p.Equals(0, "PK\x03\x04", 4) || p.Equals(0, "7z\xBC\xAF\x27\x1C", 6) ||
      p.Equals(0, "Rar!\x1A\x07", 6) || p.Equals(0, "\x1F\x8B", 2) || p.Equals(0, "BZh") ||
      p.Equals(0, "MSCF") || p.Equals(0, "ITSF") || p.Equals(257, "ustar"))
    return true;
  if (p.Byte(2) == '-' && p.Byte(3) == 'l' && p.Byte(4) == 'h' && p.Byte(6) == '-') return true;
  char iso[5];
  return p.ReadAt(0x8001, iso, 5) && std::memcmp(iso, "CD001", 5) == 0;
}

// What the imaging component makes of the stream: DDS 32, HEIF 33, any other format 99.
TIOFileType PlatformDetect(TProbe& p) {
  const int64_t avail = p.Size() - p.Pos();
  if (avail <= 0) return 0;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(avail, kPlatformProbeSize)));
  if (!p.ReadAt(0, buf.data(), static_cast<int64_t>(buf.size()))) return 0;
  const std::string f = PlatformImageFormatOf(buf.data(), buf.size());
  if (f.empty()) return 0;
  if (f == "dds") return 32;
  if (f == "heif" || f == "heic" || f == "avif") return 33;
  return 99;
}

// A content test of another unit, run on the stream at the detection's start and followed by a
// return there, whatever the test read.
bool RunStreamTest(TProbe& p, TPWTryImageStream Test, TIOFileType FileType) {
  p.Stream()->SetPosition(p.Pos());
  const bool yes = Test(*p.Stream(), FileType);
  p.Stream()->SetPosition(p.Pos());
  return yes;
}

TIOFileType RunTryFunctions(TProbe& p) {
  for (const auto& e : FileFormats()) {
    if (e && e->TryFunction && RunStreamTest(p, e->TryFunction, e->FileType)) return e->FileType;
  }
  return 0;
}

// The library's vector-objects, layers and vector-advanced files are read by units outside this
// one; each brings its own content test.
constexpr TIOFileType kOwnFormats[] = {ioPWV, ioPWN, ioALL};
std::atomic<TPWTryImageStream> gOwnFormatTests[std::size(kOwnFormats)];

TIOFileType RunOwnFormatTests(TProbe& p) {
  for (size_t i = 0; i < std::size(kOwnFormats); ++i) {
    const TPWTryImageStream test = gOwnFormatTests[i].load();
    if (test && RunStreamTest(p, test, kOwnFormats[i])) return kOwnFormats[i];
  }
  return 0;
}

// The WebP engine setting, resolved at each call: this build has no WebP engine of its own, so
// every value but pwenNone means the imaging component, when it can decode WebP.
TPWImagingEngine ResolveWebPEngine() {
  const TPWImagingEngine e = PWIOSettings().WebPEngine;
  if (e == pwenNone) return pwenNone;
  return PlatformCanDecode("webp") ? pwenWIC : pwenNone;
}

// The JPEG start test: the bytes FF D8 FF at one of the first 150 positions.
bool HasJpegStart(const TProbe& p) {
  for (size_t i = 0; i < 150 && p.Has(i, 3); ++i) {
    if (p.Equals(i, "\xFF\xD8\xFF", 3)) return true;
  }
  return false;
}

TIOFileType DetectSignatures(TProbe& p) {
  if (p.Size() > 12 && p.TextIs(5, "JFIF")) return 3;
  if (p.Size() > 13 && p.Equals(0, "GIF")) return 2;
  if (p.Size() > 12 && p.TextIs(5, "PCX2")) return 4;
  if (p.Size() > 4 && p.TextIs(4, "PCX")) return 4;
  if (p.Size() > 128 && p.Byte(0) == 0x0A && p.Byte(1) <= 5) return 4;
  if (p.Size() > 12 && p.TextIs(5, "TIFF")) return 1;
  if (p.Equals(0, "II\xBC\x01", 4)) return 29;  // HD Photo
  const TTiffFacts tiff = ProbeTiff(p);
  if (tiff.IsTiff && !tiff.IsRawCamera && !IsDicom(p)) return IsCameraRawSignature(p) ? 20 : 1;
  if (IsPNG(p)) return 8;
  if (IsDicom(p)) return 28;
  if (IsIconDir(p, 1)) return 6;
  if (IsIconDir(p, 2)) return 7;
  if (IsTarga(p)) return 11;
  if (IsPortablePixmap(p)) return 12;
  if (IsJP2(p)) return 13;
  if (IsJ2K(p)) return 14;
  if (IsAVI(p)) return 15;
  if (IsDCX(p)) return 19;
  if (IsWMF(p)) return 9;
  if (IsEMF(p)) return 10;
  if (IsPSD(p)) return 24;
  if (const TIOFileType t = RunOwnFormatTests(p)) return t;
  if (!IsCameraRawSignature(p) && HasJpegStart(p)) return 3;
  if (IsBMP(p)) return 5;
  if (const TIOFileType t = RunTryFunctions(p)) return t;
  if (IsCameraRaw(p, tiff)) return 20;
  if (IsPDF(p)) return 18;
  if (IsSVG(p)) return 31;
  if (IsWebP(p) && ResolveWebPEngine() != pwenNone) return 34;
  if (PWIOSettings().WICFileTypes != "-") {
    if (const TIOFileType t = PlatformDetect(p)) return t;
  }
  if (IsArchive(p)) return 8292;
  return 0;
}

std::string LowerExtension(const std::string& FileName) { return Utf8Lower(ExtractFileExt(FileName)); }

}  // namespace

void SetOwnFormatContentTest(TIOFileType FileType, TPWTryImageStream Test) {
  for (size_t i = 0; i < std::size(kOwnFormats); ++i) {
    if (kOwnFormats[i] == FileType) gOwnFormatTests[i].store(Test);
  }
}

bool PWFileExistsStrict(const std::string& FileName) {
  if (PWGlobalSettings().UseDefaultFileExists) return FileExists(FileName);
  return FileExistsStrict(FileName);
}

TIOFileType DetectStreamFormat(TStream* Stream, std::string* Reason) {
  if (Stream == nullptr) return 0;
  int64_t start = 0;
  TIOFileType result = 0;
  // A stream that fails is content nobody recognises; the caller may still want to know why.
  try {
    start = Stream->Position();
    TProbe probe(Stream, start);
    result = DetectSignatures(probe);
  } catch (...) {
    result = 0;
    PWKeepCaughtReason("DetectStreamFormat", Reason);
  }
  try {
    Stream->SetPosition(start);
  } catch (...) {
    PWKeepCaughtReason("DetectStreamFormat", Reason);
  }
  return result;
}

TIOFileType DetectFileFormat(const std::string& FileName, int Mode, std::string* Reason) {
  if (FileName.empty() || !PWFileExistsStrict(FileName)) return 0;
  TIOFileType result = 0;
  try {
    TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    result = DetectStreamFormat(&fs, Reason);
  } catch (...) {
    result = 0;
    PWKeepCaughtReason("DetectFileFormat", Reason);
  }
  const std::string ext = LowerExtension(FileName);
  TPWFileFormatInfo* entry = FileFormatInfoByExtension(ext);
  if (entry && entry->FileType == 20 && result == 1) return 20;
  if (entry && entry->FileType == 20 && result == 99 && Mode != pwdmContentOnly) return 20;
  if (entry == nullptr || entry->InternalFormat) {
    if (Mode == pwdmContentAndExtension && result != 0) {
      if (entry) {
        if (result == 6 || result == 7) result = entry->FileType;
        else if (result != entry->FileType) result = 0;
      } else if (!(result == 15 && ext == ".avi")) {
        result = 0;
      }
    } else if (Mode == pwdmContentElseExtension && result == 0 && entry) {
      result = entry->FileType;
    }
    return result;
  }
  return entry->FileType;  // a plug-in's entry decides, whatever the content says
}
