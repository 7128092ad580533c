/// \file
/// The JPEG reader: decodes one JPEG from a stream into a TPWBitmap and fills TIOParams with
/// what the file says about itself (sizes, colour layout, resolution, markers, EXIF, IPTC, XMP,
/// colour profile). Decoder errors never leave it as exceptions: they set the caller's Aborting
/// flag (Progress.Aborting) and the call returns the rows decoded so far.
///
/// Nothing is shared between reads: reads on several threads at once are safe as long as each
/// has its own stream, bitmap and parameters.
#pragma once

#include <cstdint>
#include <string>

#include "io/pw_ioparams.h"

class TStream;
class TPWBitmap;

/// Decodes the JPEG that starts at Stream's position (or within the next 150 bytes).
/// - TableStream: a separate stream holding only tables (nullptr normally).
/// - Preview: headers and metadata only, no pixels. Raw: keep YCbCr unconverted.
/// - ReadMetaTags: read IPTC/EXIF/XMP. InvertCMYK: invert CMYK samples.
/// - ApplyICC: apply the embedded profile while reading and then drop it.
/// - ReadICC: read the embedded ICC profile first. MaxRows < 0: all rows.
/// - NativePixelFormat: keep gray and CMYK images in their own pixel format.
///
/// Returns the number of rows decoded. Progress.Aborting must point to the caller's flag (a local
/// one is used when it is nullptr); it is set on every failure or cancellation.
int ReadJpegStream(TStream* Stream, TStream* TableStream, TPWBitmap* Bitmap, TIOParams* Params,
                   TProgressRec& Progress, bool Preview, bool Raw, bool ReadMetaTags,
                   bool InvertCMYK, bool ApplyICC, bool ReadICC, int MaxRows,
                   bool NativePixelFormat);

/// Absolute position of the bytes FF D8 FF at or after the stream's position (Scan: within the
/// next 150 positions; otherwise only at the position itself, giving 0). -1 when not found. The
/// stream position is restored. A stream whose read fails holds no start; Reason (when given and
/// still empty) then receives the stream's error.
int64_t FindJpegStart(TStream* Stream, bool Scan, std::string* Reason = nullptr);

/// Reads an EXIF APP1 block ("Exif\0\0" then a TIFF structure) into Params, including the
/// thumbnail (kept with SetEXIF_ThumbnailData: decoded into EXIF_Bitmap and turned upright when
/// it is first asked for). Without CheckHeader the first six
/// bytes are taken as the header whatever they hold. False when the block is no EXIF (or Data or
/// Params is nullptr).
bool LoadExifFromApp1(const uint8_t* Data, size_t Length, TIOParams* Params, bool CheckHeader);

/// Decodes the JPEG bytes of an EXIF thumbnail (Size bytes at Data) into Bitmap and turns it
/// upright from Orientation; a failed decode leaves Bitmap empty. Never raises for bad data.
void DecodeExifThumbnail(const uint8_t* Data, size_t Size, int Orientation, TPWBitmap* Bitmap);

/// Turns or mirrors Bitmap from the stored orientation (EXIF values 1..8) to upright.
void ApplyExifOrientation(TPWBitmap* Bitmap, int Orientation);
