/// \file
/// The format registry: every image file format the library knows, with its code, display name
/// and extensions, and the lookups the load path and the demo's folder filter use.
///
/// The registry is filled on first use (thread-safe); registering formats is not locked, so do
/// it before loads start. Lookups may then run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"
#include "platform/pw_stream.h"
#include "platform/pw_types.h"

class TIOParams;      // io/pw_ioparams.h
struct TProgressRec;  // io/pw_ioparams.h

/// File type code: 0 none, then one code per registry row; codes above 4096 belong to
/// alternative plug-in readers.
using TIOFileType = int32_t;

constexpr TIOFileType ioUnknown = 0;  ///< no or unknown format
constexpr TIOFileType ioTIFF = 1;     ///< TIFF
constexpr TIOFileType ioGIF = 2;      ///< GIF
constexpr TIOFileType ioJPEG = 3;     ///< JPEG
constexpr TIOFileType ioPCX = 4;      ///< PCX
constexpr TIOFileType ioBMP = 5;      ///< Windows bitmap
constexpr TIOFileType ioICO = 6;      ///< icon
constexpr TIOFileType ioCUR = 7;      ///< cursor
constexpr TIOFileType ioPNG = 8;      ///< PNG
constexpr TIOFileType ioWMF = 9;      ///< Windows metafile
constexpr TIOFileType ioEMF = 10;     ///< enhanced metafile
constexpr TIOFileType ioTGA = 11;     ///< Targa
constexpr TIOFileType ioPXM = 12;     ///< portable pixmap family (PBM, PGM, PPM)
constexpr TIOFileType ioJP2 = 13;     ///< JPEG 2000 file
constexpr TIOFileType ioJ2K = 14;     ///< JPEG 2000 code stream
constexpr TIOFileType ioAVI = 15;   ///< video, not in the registry
constexpr TIOFileType ioWBMP = 16;    ///< wireless bitmap
constexpr TIOFileType ioPS = 17;      ///< PostScript
constexpr TIOFileType ioPDF = 18;     ///< PDF
constexpr TIOFileType ioDCX = 19;     ///< multi-page PCX
constexpr TIOFileType ioRAW = 20;     ///< camera RAW
constexpr TIOFileType ioBMPRAW = 21;  ///< raw bitmap (headerless pixel data)
constexpr TIOFileType ioWMV = 22;   ///< video, not in the registry
constexpr TIOFileType ioMPEG = 23;  ///< other video (MPEG, MP4, MKV), not in the registry
constexpr TIOFileType ioPSD = 24;     ///< Photoshop document
constexpr TIOFileType ioPWV = 25;     ///< vector objects file
constexpr TIOFileType ioPWN = 26;     ///< layers file
constexpr TIOFileType ioALL = 27;     ///< advanced vector objects file
constexpr TIOFileType ioDICOM = 28;   ///< DICOM medical image
constexpr TIOFileType ioHDP = 29;     ///< HD Photo / JPEG XR
constexpr TIOFileType ioSVG = 31;     ///< SVG
constexpr TIOFileType ioDDS = 32;     ///< DirectDraw surface
constexpr TIOFileType ioHEIF = 33;    ///< HEIF / HEIC / AVIF
constexpr TIOFileType ioWEBP = 34;    ///< WebP
constexpr TIOFileType ioOTHER_WIC = 99;  ///< other formats of the imaging component
constexpr TIOFileType ioARCHIVE = 8292;  ///< archive plug-in

/// Reader, writer, content test and image count of a format. For internal formats the reader
/// and writer are placeholders whose presence marks the format readable or writable.
///
/// A reader reads Stream into Bitmap, describes the image in Params, reports through Progress
/// and returns whether it read the image (a failure sets *Progress.Aborting); a writer is the
/// reverse. A content test tells whether Stream holds FileType; a counter returns the number of
/// images in Stream.
///@{
using TPWReadImageStream = bool (*)(TStream& Stream, TPWBitmap& Bitmap, TIOParams& Params,
                                    TProgressRec& Progress);
using TPWWriteImageStream = bool (*)(TStream& Stream, TPWBitmap& Bitmap, TIOParams& Params,
                                     TProgressRec& Progress);
using TPWTryImageStream = bool (*)(TStream& Stream, TIOFileType FileType);
using TPWCountImageStream = int (*)(TStream& Stream);
///@}

/// One registry row: a format's code, name, extensions and functions. Owned by the registry.
class TPWFileFormatInfo : public TObject {
public:
  TIOFileType FileType = ioUnknown;  ///< the format's code
  std::string FullName;              ///< display name, such as "JPEG Image"
  std::string Extensions;  ///< upper case, without dots, separated by ";"
  bool InternalFormat = false;  ///< read by the library's own load path, not by ReadFunction
  TPWReadImageStream ReadFunction = nullptr;    ///< reader; nullptr: not readable
  TPWWriteImageStream WriteFunction = nullptr;  ///< writer; nullptr: not writable
  TPWTryImageStream TryFunction = nullptr;      ///< content test (internal: never true)
  TPWCountImageStream CountFunction = nullptr;  ///< image counter; nullptr when none
};

/// Appends an internal format (nothing when it can neither be read nor written). Plug-ins call
/// it before loads start; lookups are not locked. Extensions: upper case, no dots, ";" between.
void RegisterFileFormat(TIOFileType FileType, const std::string& FullName,
                        const std::string& Extensions, bool CanRead, bool CanWrite,
                        TPWCountImageStream CountFunction = nullptr);

/// Entries in registration order (the registry is filled on first use).
const std::vector<std::unique_ptr<TPWFileFormatInfo>>& FileFormats();

/// The entry of FileType; nullptr for 0 and unknown codes. The entry of code 99 takes its
/// extensions from the WICFileTypes setting.
TPWFileFormatInfo* FileFormatInfoByType(TIOFileType FileType);
/// Index-th extension of FileType's entry (0-based, upper case, no dot); empty past the last one
/// and for unknown codes.
std::string FileFormatExtension(TIOFileType FileType, int Index);
/// The entry that lists Ext (with or without its dot, any case); nullptr when no entry lists it.
TPWFileFormatInfo* FileFormatInfoByExtension(const std::string& Ext);
/// Code for the extension of FileName; video codes 22 and 23 for the video extensions; 0 else.
TIOFileType FileTypeFromExtension(const std::string& FileName);
/// Whether FileName's extension names a readable format (video names answer IncludeVideo).
bool IsKnownFileFormat(const std::string& FileName, bool IncludeVideo);
/// Whether Ext (".jpg" or "jpg", any case) is in a mask list such as "*.AVI;*.MPEG" ("*.*"
/// matches every extension).
bool ExtensionInList(const std::string& Ext, const std::string& List);

/// Whether the imaging component is present (it can decode JPEG); computed once per process.
bool WICIsAvailable();
/// The PDF engine setting resolved: this build carries no PDF engine, so always pwenNone.
TPWImagingEngine ResolvedPDFEngine();
/// Number of frames the imaging component sees in Stream (read from its start); 0 on failure.
int WICFrameCount(TStream& Stream);
