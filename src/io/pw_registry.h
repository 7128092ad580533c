// The format registry: every image file format the library knows, with its code, display name
// and extensions, and the lookups the load path and the demo's folder filter use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_stream.h"
#include "platform/pw_types.h"

class TIOParams;      // io/pw_ioparams.h
struct TProgressRec;  // io/pw_ioparams.h

// File type code: 0 none, then one code per registry row; codes above 4096 belong to
// alternative plug-in readers.
using TIOFileType = int32_t;

constexpr TIOFileType ioUnknown = 0;
constexpr TIOFileType ioTIFF = 1;
constexpr TIOFileType ioGIF = 2;
constexpr TIOFileType ioJPEG = 3;
constexpr TIOFileType ioPCX = 4;
constexpr TIOFileType ioBMP = 5;
constexpr TIOFileType ioICO = 6;
constexpr TIOFileType ioCUR = 7;
constexpr TIOFileType ioPNG = 8;
constexpr TIOFileType ioWMF = 9;
constexpr TIOFileType ioEMF = 10;
constexpr TIOFileType ioTGA = 11;
constexpr TIOFileType ioPXM = 12;
constexpr TIOFileType ioJP2 = 13;
constexpr TIOFileType ioJ2K = 14;
constexpr TIOFileType ioAVI = 15;   // video, not in the registry
constexpr TIOFileType ioWBMP = 16;
constexpr TIOFileType ioPS = 17;
constexpr TIOFileType ioPDF = 18;
constexpr TIOFileType ioDCX = 19;
constexpr TIOFileType ioRAW = 20;
constexpr TIOFileType ioBMPRAW = 21;
constexpr TIOFileType ioWMV = 22;   // video, not in the registry
constexpr TIOFileType ioMPEG = 23;  // other video (MPEG, MP4, MKV), not in the registry
constexpr TIOFileType ioPSD = 24;
constexpr TIOFileType ioPWV = 25;
constexpr TIOFileType ioPWN = 26;
constexpr TIOFileType ioALL = 27;
constexpr TIOFileType ioDICOM = 28;
constexpr TIOFileType ioHDP = 29;
constexpr TIOFileType ioSVG = 31;
constexpr TIOFileType ioDDS = 32;
constexpr TIOFileType ioHEIF = 33;
constexpr TIOFileType ioWEBP = 34;
constexpr TIOFileType ioOTHER_WIC = 99;  // other formats of the imaging component
constexpr TIOFileType ioARCHIVE = 8292;  // archive plug-in

// Reader, writer, content test and image count of a format. For internal formats the reader
// and writer are placeholders whose presence marks the format readable or writable.
using TPWReadImageStream = bool (*)(TStream& Stream, TPWBitmap& Bitmap, TIOParams& Params,
                                    TProgressRec& Progress);
using TPWWriteImageStream = bool (*)(TStream& Stream, TPWBitmap& Bitmap, TIOParams& Params,
                                     TProgressRec& Progress);
using TPWTryImageStream = bool (*)(TStream& Stream, TIOFileType FileType);
using TPWCountImageStream = int (*)(TStream& Stream);

class TPWFileFormatInfo : public TObject {
public:
  TIOFileType FileType = ioUnknown;
  std::string FullName;
  std::string Extensions;  // upper case, without dots, separated by ";"
  bool InternalFormat = false;
  TPWReadImageStream ReadFunction = nullptr;
  TPWWriteImageStream WriteFunction = nullptr;
  TPWTryImageStream TryFunction = nullptr;
  TPWCountImageStream CountFunction = nullptr;
};

// Appends an internal format (nothing when it can neither be read nor written). Plug-ins call
// it before loads start; lookups are not locked.
void RegisterFileFormat(TIOFileType FileType, const std::string& FullName,
                        const std::string& Extensions, bool CanRead, bool CanWrite,
                        TPWCountImageStream CountFunction = nullptr);

// Entries in registration order (the registry is filled on first use).
const std::vector<std::unique_ptr<TPWFileFormatInfo>>& FileFormats();

// nullptr for 0 and unknown codes. The entry of code 99 takes its extensions from the
// WICFileTypes setting.
TPWFileFormatInfo* FileFormatInfoByType(TIOFileType FileType);
// Index-th extension (0-based, upper case, no dot); empty past the last one.
std::string FileFormatExtension(TIOFileType FileType, int Index);
// Ext with or without its dot, any case; nullptr when no entry lists it.
TPWFileFormatInfo* FileFormatInfoByExtension(const std::string& Ext);
// Code for the extension of FileName; video codes 22 and 23 for the video extensions; 0 else.
TIOFileType FileTypeFromExtension(const std::string& FileName);
// Whether FileName's extension names a readable format (video names answer IncludeVideo).
bool IsKnownFileFormat(const std::string& FileName, bool IncludeVideo);
// Whether Ext (".jpg" or "jpg", any case) is in a mask list such as "*.AVI;*.MPEG".
bool ExtensionInList(const std::string& Ext, const std::string& List);

// Whether the imaging component is present (it can decode JPEG); computed once per process.
bool WICIsAvailable();
// The PDF engine setting resolved: this build carries no PDF engine, so always pwenNone.
TPWImagingEngine ResolvedPDFEngine();
// Number of frames the imaging component sees in Stream (read from its start); 0 on failure.
int WICFrameCount(TStream& Stream);
