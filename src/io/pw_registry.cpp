// The format registry, owned by the settings object and filled on first use.
#include "io/pw_registry.h"

#include <mutex>

#include "platform/pw_debuglog.h"
#include "platform/pw_imagereader.h"
#include "platform/pw_system.h"

namespace {

// The rows are held through unique_ptr, so a TPWFileFormatInfo pointer handed out by a lookup
// stays valid when a later registration makes the vector grow.
class TPWFileFormatRegistry : public TPWSettingsPart {
public:
  std::vector<std::unique_ptr<TPWFileFormatInfo>> Entries;
  std::mutex RefreshLock;  // guards the rewrite of entry 99's extensions
};

// Placeholders: internal formats are dispatched by code; these only mark what can be done.
bool InternalReader(TStream&, TPWBitmap&, TIOParams&, TProgressRec&) { return false; }
bool InternalWriter(TStream&, TPWBitmap&, TIOParams&, TProgressRec&) { return false; }
bool NeverRecognises(TStream&, TIOFileType) { return false; }

// Fills one row and adds it at the end. Duplicates are not checked: the lookups take the first
// match, so a second row with the same code, or with an extension that an earlier row lists, stays
// hidden behind the first.
void Append(TPWFileFormatRegistry& reg, TIOFileType type, const std::string& name,
            const std::string& exts, bool canRead, bool canWrite, TPWCountImageStream count) {
  if (!canRead && !canWrite) return;
  auto info = std::make_unique<TPWFileFormatInfo>();
  info->FileType = type;
  info->FullName = name;
  info->Extensions = exts;
  info->InternalFormat = true;
  // Callers test these pointers for null instead of calling them. PostScript is registered with
  // Read false, so its ReadFunction is nullptr and IsKnownFileFormat answers false for "eps".
  info->ReadFunction = canRead ? InternalReader : nullptr;
  info->WriteFunction = canWrite ? InternalWriter : nullptr;
  info->TryFunction = NeverRecognises;
  info->CountFunction = count;
  reg.Entries.push_back(std::move(info));
}

const char* const kCameraRawExtensions =
    "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;"
    "CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW";

std::string WICExtensionsFromSetting();

// Takes the registry as a parameter because it runs while Registry() is still initialising its
// static; calling Registry() from here would re-enter that initialisation, which is undefined
// behaviour.
void RegisterInternalFileFormats(TPWFileFormatRegistry& reg) {
  struct Row {
    TIOFileType Type;
    const char* Name;
    const char* Exts;
    bool Read, Write;
  };
  static const Row kRows[] = {
      {ioTIFF, "TIFF Image", "TIFF;TIF;FAX;G3F;G3N", true, true},
      {ioGIF, "GIF Image", "GIF", true, true},
      {ioJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true},
      {ioPCX, "PaintBrush", "PCX", true, true},
      {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true},
      {ioBMPRAW, "Raw Bitmap", "", true, true},
      {ioICO, "Windows Icon", "ICO", true, true},
      {ioCUR, "Windows Cursor", "CUR", true, false},
      {ioPNG, "Portable Network Graphics", "PNG", true, true},
      {ioDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true},
      {ioWMF, "Windows Metafile", "WMF", true, false},
      {ioEMF, "Enhanced Metafile", "EMF", true, false},
      {ioTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true},
      {ioPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true},
      {ioWBMP, "Wireless Bitmap", "WBMP", true, true},
      {ioJP2, "JPEG2000", "JP2", true, true},
      {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
      {ioPS, "PostScript", "PS;EPS", false, true},
      {ioPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true},
      {ioDCX, "Multipage PCX", "DCX", true, true},
      {ioRAW, "Camera Raw Image", kCameraRawExtensions, true, false},
      {ioPSD, "Photoshop PSD", "PSD;PSB", true, true},
      {ioPWV, "Vector Objects File", "PWV", true, true},
      {ioALL, "Vector Advanced File", "ALL", true, true},
      {ioPWN, "Pixwell Layers", "PWN;PIXWELL;LYR", true, true},
      {ioSVG, "Scalable Vector Graphics", "SVG", true, true},
  };
  for (const Row& r : kRows) Append(reg, r.Type, r.Name, r.Exts, r.Read, r.Write, nullptr);
  // This choice is made once, at the first fill. WebP gets one row either way, but with a frame
  // counter and no writer in the first branch, and with a writer and no counter in the second.
  if (WICIsAvailable()) {
    Append(reg, ioHDP, "Microsoft HD Photo", "HDP;WDP;JXR", true, true, WICFrameCount);
    Append(reg, ioDDS, "DirectDraw Surface", "DDS", true, true, WICFrameCount);
    Append(reg, ioHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS",
           true, true, WICFrameCount);
    Append(reg, ioWEBP, "WebP", "WEBP", true, false, WICFrameCount);
    Append(reg, ioOTHER_WIC, "Other Windows Images", WICExtensionsFromSetting(), true, false,
           WICFrameCount);
  } else {
    Append(reg, ioWEBP, "WebP", "WEBP", true, true, nullptr);
  }
}

// Filled once, on whichever thread asks first; every later lookup only reads.
TPWFileFormatRegistry& Registry() {
  // The language runs this initialiser once even when several threads arrive together. The raw
  // pointer is taken before ownership moves to the settings object; moving a unique_ptr leaves the
  // registry at its address, so the pointer holds for as long as the settings keep that part.
  static TPWFileFormatRegistry* const reg = [] {
    auto owned = std::make_unique<TPWFileFormatRegistry>();
    TPWFileFormatRegistry* p = owned.get();
    RegisterInternalFileFormats(*p);
    PWGlobalSettings().FileFormats = std::move(owned);
    return p;
  }();
  return *reg;
}

// "*.abc;*.xyz" -> "ABC;XYZ": everything but the wildcard and the dots, upper-cased.
std::string WICExtensionsFromSetting() {
  std::string kept;
  for (char c : PWIOSettings().WICFileTypes)
    if (c != '*' && c != '.') kept += c;
  return Utf8Upper(kept);
}

void RefreshWICExtensions(TPWFileFormatInfo& info) {
  std::string exts = WICExtensionsFromSetting();
  // Workers look entries up concurrently: rewrite only when the setting actually changed.
  std::lock_guard<std::mutex> lock(Registry().RefreshLock);
  if (info.Extensions != exts) info.Extensions = std::move(exts);
}

TPWFileFormatInfo* FindByType(TIOFileType type) {
  for (const auto& e : Registry().Entries)
    if (e->FileType == type) return e.get();
  return nullptr;
}

// Calls f with each ";"-separated piece of list until f returns true.
template <typename F>
bool AnyExtension(const std::string& list, F f) {
  size_t start = 0;
  // Empty pieces are skipped. For "A;;B" the start goes 0, 2, 3, 5: "A" is passed on, the piece at
  // 2 is empty, "B" is passed on, and 5 exceeds the size of 4. An empty list, such as the raw
  // bitmap's, therefore never calls f.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && f(list.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::string LowerExtensionOf(const std::string& FileName) {
  return Utf8Lower(ExtractFileExt(FileName));
}

}  // namespace

void RegisterFileFormat(TIOFileType FileType, const std::string& FullName,
                        const std::string& Extensions, bool CanRead, bool CanWrite,
                        TPWCountImageStream CountFunction) {
  Append(Registry(), FileType, FullName, Extensions, CanRead, CanWrite, CountFunction);
}

// Hands out the live vector, so a registration made while a caller iterates over it can invalidate
// the iterators.
const std::vector<std::unique_ptr<TPWFileFormatInfo>>& FileFormats() { return Registry().Entries; }

TPWFileFormatInfo* FileFormatInfoByType(TIOFileType FileType) {
  if (FileType == ioUnknown) return nullptr;
  TPWFileFormatInfo* info = FindByType(FileType);
  // Done at each lookup of this code, so a change of the WICFileTypes setting takes effect without
  // filling the registry again.
  if (info && FileType == ioOTHER_WIC) RefreshWICExtensions(*info);
  return info;
}

std::string FileFormatExtension(TIOFileType FileType, int Index) {
  const TPWFileFormatInfo* info = FileFormatInfoByType(FileType);
  if (!info || Index < 0) return {};
  std::string found;
  int i = 0;
  AnyExtension(info->Extensions, [&](const std::string& ext) {
    // Returning false moves on to the next piece. For TIFF and Index 1, "TIFF" is seen with i at 0
    // and passed over, then "TIF" with i at 1 is kept and ends the walk.
    if (i++ != Index) return false;
    found = ext;
    return true;
  });
  return found;
}

TPWFileFormatInfo* FileFormatInfoByExtension(const std::string& Ext) {
  std::string e = Utf8Lower(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  const std::string wic = Utf8Upper(PWIOSettings().WICFileTypes) + ";";
  // The setting is asked before the rows, so an extension listed there goes to code 99 even when
  // another row has it too. The dot and the semicolon force a whole match: ".TIF;" is not found in
  // "*.TIFF;". The semicolon added to the setting lets its last mask match as well.
  if (wic.find(Utf8Upper("." + e + ";")) != std::string::npos)
    return FileFormatInfoByType(ioOTHER_WIC);
  for (const auto& entry : Registry().Entries) {
    // Going through the lookup by type refreshes the extensions first. The result can be
    // dereferenced because this branch runs only when a row with that code exists.
    const std::string exts = entry->FileType == ioOTHER_WIC
                                 ? FileFormatInfoByType(ioOTHER_WIC)->Extensions
                                 : entry->Extensions;
    if (AnyExtension(exts, [&](const std::string& x) { return Utf8Lower(x) == e; }))
      return entry.get();
  }
  return nullptr;
}

TIOFileType FileTypeFromExtension(const std::string& FileName) {
  const std::string x = LowerExtensionOf(FileName);
  // The registry comes first, so a video extension named in the WICFileTypes setting yields code
  // 99 and not a video code, provided that row is registered.
  if (const TPWFileFormatInfo* info = FileFormatInfoByExtension(x)) return info->FileType;
  if (ExtensionInList(x, "*.MPEG;*.MPG;*.MP4;*.MKV")) return ioMPEG;
  if (ExtensionInList(x, "*.WMV")) return ioWMV;
  return ioUnknown;
}

bool IsKnownFileFormat(const std::string& FileName, bool IncludeVideo) {
  const std::string x = LowerExtensionOf(FileName);
  if (ExtensionInList(x, "*.AVI;*.MPEG;*.MPG;*.MP4;*.MKV;*.WMV")) return IncludeVideo;
  const TPWFileFormatInfo* entry = FileFormatInfoByExtension(x);
  // The PDF row carries a reader placeholder, so the test below would accept it; the engine
  // decides instead, and with pwenNone the answer is false.
  if (entry && entry->FileType == ioPDF) return ResolvedPDFEngine() != pwenNone;
  return entry && entry->ReadFunction;
}

bool ExtensionInList(const std::string& Ext, const std::string& List) {
  std::string e = Utf8Lower(Ext);
  if (!e.empty() && e[0] != '.') e = "." + e;
  // Tested before the length check, so these two masks accept a name without extension too. Only
  // the whole list counts: "*.AVI;*.*" does not match "jpg".
  if (List == "*.*" || List == "*.*;") return true;
  if (Utf8Length(e) < 2) return false;
  // The added semicolons keep a short extension from matching the start of a longer one: ".mp;" is
  // not found in "*.mpg;*.mp4;", while ".mp4;" is.
  return (Utf8Lower(List) + ";").find(e + ";") != std::string::npos;
}

bool WICIsAvailable() { return PlatformCanDecodeJpeg(); }

TPWImagingEngine ResolvedPDFEngine() { return pwenNone; }

int WICFrameCount(TStream& Stream) {
  try {
    // The position is not put back afterwards, so a caller that goes on reading Stream must save
    // and restore it.
    Stream.SetPosition(0);
    TPWImageReader reader;  // reads the stream as it goes: a large file is never copied whole
    if (!reader.Open(&Stream, "")) return 0;
    return reader.FrameCount();
  } catch (const std::exception&) {
    PWCaughtReason("WICFrameCount");  // a stream that cannot be read holds no frames
    return 0;
  }
}
