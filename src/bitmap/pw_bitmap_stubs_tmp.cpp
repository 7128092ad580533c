// TEMPORARY placeholders so the bitmap library links while the platform-bitmap storage,
// resampling and geometry operations are being written. Each goes as its real definition lands.
#include "bitmap/pw_bitmap.h"

// platform-bitmap storage (pw_bitmap_tbitmap.cpp)
bool TPWBitmap::AllocateTBitmapStorage() { return false; }
void TPWBitmap::RebuildBitmapScanlines() {}
void TPWBitmap::FreeTBitmap() { fBitmap = nullptr; }
void TPWBitmap::SetLocation(TPWLocation Value) { fLocation = Value; }
TCanvas* TPWBitmap::Canvas() { return nullptr; }
TBitmap* TPWBitmap::VclBitmap() { return nullptr; }
void TPWBitmap::SetVclBitmap(TBitmap* Value) {}
void TPWBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {}
void TPWBitmap::UpdateFromTBitmap() {}
void TPWBitmap::AdjustCanvasOrientation() {}
TPWCanvas* TPWBitmap::PWCanvas() { return nullptr; }
void TPWBitmap::FreePWCanvas() {}
void TPWBitmap::ResizeTBitmapStorage(int NewWidth, int NewHeight) {}
bool TPWBitmap::AssignTBitmapGeometry(TPWBitmap* Source) { return false; }
void TPWBitmap::ConvertTBitmapPixelFormat(TPWPixelFormat Value) {}

// resampling (pw_resample.cpp)
void TPWBitmap::Resample(int NewWidth, int NewHeight, TResampleFilter FilterType,
                         bool MaintainAspectRatio, bool ShrinkOnly) {}
void TPWBitmap::Resample(double ScaleBy, TResampleFilter FilterType) {}

// geometry operations: now in pw_bitmap_ops.cpp

