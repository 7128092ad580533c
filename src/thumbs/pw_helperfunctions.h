/// \file
/// Load-as-thumbnail helpers: load an image file straight at a size suited to a display box,
/// then fit it into the box, convert it to 24-bit colour, outline it and optionally give it a
/// hard or a soft drop shadow. Nothing is kept between calls, so every function may run on any
/// thread at the same time as long as each call has its own bitmap.
#pragma once

#include <string>

#include "bitmap/pw_bitmap.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_types.h"
#include "proc/pw_pixwellproc.h"  // TPWShadowPosition, GetSoftShadowMargin

/// Loads FileName into Bitmap decoded at about MaxWidth x MaxHeight, then decorates it
/// (DecorateThumbnail; the arguments after AutoAdjustOrientation are its own). Orientation tags
/// are applied when AutoAdjustOrientation is set. Every failure, exceptions included, gives
/// false; a failed load skips the decoration and leaves whatever the load left in Bitmap.
/// The memory the decode reserved from PWDecodeBudget stays reserved until the decoration is
/// done (TPWDecodeHold), so that images waiting to be shrunk count too.
bool LoadThumbnailFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                           int MaxHeight, bool Enlarge, bool AutoAdjustOrientation,
                           TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                           bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                           TColor BackgroundColor);

/// The same, keeping why it gave false in FailureReason (when given; emptied first): the
/// decoder's or the file's message, or the text of what decorating raised. OriginalSize, when
/// given, receives the photo's full width and height as it is shown (turned upright when
/// AutoAdjustOrientation turned it); 0 x 0 after a failure. OpaqueOutline: see
/// DecorateThumbnail.
bool LoadThumbnailFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                           int MaxHeight, bool Enlarge, bool AutoAdjustOrientation,
                           TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                           bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                           TColor BackgroundColor, std::string* FailureReason,
                           TSize* OriginalSize = nullptr, bool OpaqueOutline = false);

/// Loads FileName into Bitmap decoded at (about, never below where the decoder can help it)
/// MaxWidth x MaxHeight, undecorated: the picture a thumbnail is made from. Orientation tags
/// are applied when AutoAdjustOrientation is set. False on any failure, exceptions included,
/// with why in FailureReason (when given; emptied first). OriginalSize: as LoadThumbnailFromFile.
/// The caller holds the decode budget (TPWDecodeHold) until it has shrunk the picture.
bool LoadPictureFromFile(TPWBitmap* Bitmap, const std::string& FileName, int MaxWidth,
                         int MaxHeight, bool AutoAdjustOrientation, std::string* FailureReason,
                         TSize* OriginalSize = nullptr);

/// Loads through a fresh input/output object with fast loading on. Params, when given, is copied
/// in before the load and receives the object's parameters afterwards. False on any failure.
/// See IOLoadImageOptimized for the other arguments.
bool LoadImageOptimized(TPWBitmap* Bitmap, const std::string& FileName, int DisplayWidth,
                        int DisplayHeight, bool AutoAdjustOrientation, TIOParams* Params,
                        int ImageIndex);

/// Sets display-optimised loading parameters on IO and loads (an unknown extension is retried by
/// content). A negative ImageIndex keeps the parameter. False on any failure (a nullptr IO
/// included), exceptions included; a failed load keeps its reason in IO->LastError().
bool IOLoadImageOptimized(TPixwellIO* IO, const std::string& FileName, int DisplayWidth,
                          int DisplayHeight, bool AutoAdjustOrientation, int ImageIndex);

/// Fits Bitmap into the box (reduced first by the room the shadow needs), shrinking it only
/// unless Enlarge, outlines it and adds the shadow (soft when ShadowRadius > 0). Converts to
/// pw24RGB only when it outlines or shadows. A hard shadow grows the bitmap by ShadowOffset to
/// the right and below. Raises EPWException "No bitmap" for nullptr, "Invalid shadow offset" for
/// a negative hard-shadow offset, "Invalid size" when the shadow does not fit (a box with no
/// pixel left for the picture beside the shadow, or a grown size past the int range), and what
/// resampling or the soft shadow raise. A zero box still keeps the bitmap's size. The alpha
/// channel of a bitmap that has one is fitted with it and kept (a soft shadow merges it with
/// BackgroundColor); OpaqueOutline also makes the outline's pixels fully opaque in it, so that
/// the frame of a transparent picture shows where its edge is transparent (off by default: only
/// the colour is written there, as the workers draw it).
void DecorateThumbnail(TPWBitmap* Bitmap, int MaxWidth, int MaxHeight, bool Enlarge,
                       TResampleFilter ResampleFilter, bool AddBorder, TColor BorderColor,
                       bool AddShadow, int ShadowRadius, int ShadowOffset, TColor ShadowColor,
                       TColor BackgroundColor, bool OpaqueOutline = false);

/// Soft shadow through a private windowless view: the canvas grows by GetSoftShadowMargin and the
/// shadow (Radius, Offset towards Position, full intensity, alpha below 128 as background) is
/// merged with BackgroundColor. May raise; the view is freed on every path.
void AddSoftShadowToBitmap(TPWBitmap* Bitmap, int Radius, int Offset, TColor BackgroundColor,
                           TPWShadowPosition Position, TColor ShadowColor);

/// The fitted width and height (cx, cy) of GetFitRect with no position, no centring and no crop
/// (shrinking allowed, enlarging only with CanEnlarge).
TSize GetFitSize(int SrcWidth, int SrcHeight, int MaxWidth, int MaxHeight, bool CanEnlarge,
                 bool Fill);

/// Rectangle of a SrcWidth x SrcHeight image fitted into the MaxWidth x MaxHeight box at (X, Y):
/// contained (or, with Fill, covering), optionally cropped by CropPercent and centred. A zero
/// size or box gives (X, Y, 0, 0). The image is scaled only where CanShrink (larger than the box)
/// or CanEnlarge (smaller) allows; edges saturate to the int range.
TRect GetFitRect(int SrcWidth, int SrcHeight, int MaxWidth, int MaxHeight, int X, int Y,
                 bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int CropPercent,
                 bool Fill);
