// TPWBitmap: construction, storage, row addressing, geometry, copying, alpha channel and
// change notification.
#include "bitmap/pw_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "bitmap/pw_filebuffer.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_system.h"

namespace {

constexpr double kNoColorFill = 536870911.0;  // the platform's "no colour" value
constexpr double kWhiteFill = 16777215.0;
// This 32 MiB threshold applies when the global setting is negative and the amount of physical
// memory cannot be read.
constexpr int64_t kDefaultMinFileSize = 33554432;
// Applied by AllocateFragments from its second round on: pieces below 10 MiB are not tried, so a
// failing request does not break up into very many small blocks.
constexpr int64_t kMinFragmentSize = 10485760;

// Gives the size above which AllocateStorage moves an image from memory to a file. A setting of
// zero or more is taken as it stands; a negative one means the limit is derived from physical
// memory, so a machine with 11 GiB gets about 10 GiB.
int64_t DefaultMinFileSize() {
  const int64_t def = PWGlobalSettings().DefMinFileSize;
  if (def >= 0) return def;
  const uint64_t total = TotalPhysicalMemory();
  if (total == 0) return kDefaultMinFileSize;
  return static_cast<int64_t>(std::trunc(static_cast<double>(total) / 1.1));
}

}  // namespace

// Returns bytes, while both BitCount and BitAlignment are in bits. The bits are rounded up to
// whole alignment units: 5 pixels of 24 bits at an alignment of 32 are 120 bits, which makes 4
// units and so 16 bytes. Invalid input gives 0, which AllocateStorage takes as a failure.
int64_t PWRowLen(int Width, int BitCount, int BitAlignment) {
  if (Width <= 0 || BitCount <= 0 || BitAlignment < 8) return 0;
  // 64-bit so that wide images of deep formats cannot wrap into a short row.
  const int64_t bits = static_cast<int64_t>(Width) * BitCount;
  return (bits + BitAlignment - 1) / BitAlignment * (BitAlignment / 8);
}

// The fields are filled in the order blue, green, red. Fill copies a TRGB straight into pw24RGB
// rows, so this order is also the byte order of those pixels.
TRGB TColor2TRGB(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return TRGB{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
}

TColor TRGB2TColor(TRGB c) { return RGBToColor(c.r, c.g, c.b); }

// Copies the overlap of two bitmaps by bytes, without converting, so both must have the same pixel
// format. Both sides go through GetScanline, so row y means the same row even where the locations
// order their rows differently. The bitmaps must be distinct, because in file storage a bitmap has
// one working map at a time. Destination pixels outside the overlap are not written.
void TPWBitmap::CopyRows(TPWBitmap* Source, TPWBitmap* Dest) {
  const int rows = std::min(Source->Height(), Dest->Height());
  const size_t len = static_cast<size_t>(std::min(Source->RowLen(), Dest->RowLen()));
  if (rows <= 0 || len == 0 || !Source->HasStorage() || !Dest->HasStorage()) return;
  TPWAccessGuard sa(Source, pwdRead);
  TPWAccessGuard da(Dest, pwdWrite);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = Source->GetScanline(y);
    uint8_t* d = Dest->GetScanline(y);
    if (s && d) std::memcpy(d, s, len);
  }
}

// ---------------------------------------------------------------- construction

TPWBitmap::TPWBitmap() : fMemMap(std::make_unique<TPWFileBuffer>()) {
  fMinFileSize = DefaultMinFileSize();
}

TPWBitmap::TPWBitmap(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat,
                     double FillValue, int Alpha)
    : TPWBitmap() {
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat, FillValue, Alpha);
  // Allocate ends in Changed, which marks the image as modified; a newly built image must start
  // out unmodified.
  fModified = false;
}

TPWBitmap::TPWBitmap(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha) : TPWBitmap() {
  Allocate(ImageWidth, ImageHeight, FillColor, Alpha);
  fModified = false;
}

TPWBitmap::TPWBitmap(TPWBitmap* Image) : TPWBitmap() {
  Assign(Image);
  fModified = false;
}

TPWBitmap::TPWBitmap(TBitmap* Image) : TPWBitmap() {
  Assign(Image);
  fModified = false;
}

// The caller owns the returned object. It starts at 255 in every pixel, which is fully opaque.
TPWBitmap* TPWBitmap::CreateAsAlphaChannel(int ImageWidth, int ImageHeight,
                                           TPWLocation ImageLocation) {
  auto* b = new TPWBitmap();
  // Set before Allocate, because AlphaChannel returns null for a bitmap with this flag and so an
  // alpha channel cannot get one of its own.
  b->fIsAlpha = true;
  b->fLocation = ImageLocation == pwTBitmap ? pwMemory : ImageLocation;
  b->Allocate(ImageWidth, ImageHeight, pw8g, 255, 255);
  return b;
}

// An exception that left a destructor would end the program, so failures while freeing are caught
// here. The image goes before the file buffer, since FreeImage still unmaps rows through fMemMap.
TPWBitmap::~TPWBitmap() {
  try {
    FreePWCanvas();
    FreeImage(true);
  } catch (...) {
    PWCaughtReason("TPWBitmap");  // nothing is left to keep it in
  }
  fMemMap.reset();
  SetParamsEnabled(false);
}

// ---------------------------------------------------------------- geometry

int TPWBitmap::Width() const { return fWidth; }
int TPWBitmap::Height() const { return fHeight; }

// Sets the dimensions and format together with what derives from them. The row length uses
// fBitAlignment, so a new alignment has to be in place before this call. No storage is touched.
void TPWBitmap::SetGeometry(int W, int H, TPWPixelFormat F) {
  fWidth = W;
  fHeight = H;
  fPixelFormat = F;
  const TPWPixelFormatInfo& info = PWPixelFormatInfo(F);
  fBitCount = info.BitCount;
  fChannelCount = info.ChannelCount;
  fRowLen = PWRowLen(W, fBitCount, fBitAlignment);
}

// Tells whether rows can be addressed in the current location. Width and height do not answer
// this, as they can be set as plain numbers before anything is allocated.
bool TPWBitmap::HasStorage() const {
  switch (fLocation) {
    case pwMemory: return fMemory != nullptr || fFragmentsCount > 0;
    case pwFile: return fMemMap && fMemMap->IsAllocated();
    case pwTBitmap: return fBitmap != nullptr && !fBitmapScanlines.empty();
  }
  return false;
}

std::string TPWBitmap::TempFileName() const {
  return fLocation == pwFile && fMemMap ? fMemMap->FileName() : std::string();
}

void TPWBitmap::SetBitAlignment(int Value) {
  // Rows must hold whole bytes: an alignment that is not a positive multiple of 8 bits would give
  // rows shorter than their pixels.
  if (Value < 8 || Value % 8 != 0 || Value == fBitAlignment) return;
  // Without pixels there is nothing to move, so the new alignment just changes the row length that
  // a later allocation will use.
  if (!HasStorage()) {
    fBitAlignment = Value;
    fRowLen = PWRowLen(fWidth, fBitCount, fBitAlignment);
    return;
  }
  if (fLocation == pwTBitmap) {
    // The platform bitmap fixes its own row layout; the row length must stay the platform's.
    fBitAlignment = Value;
    UsePlatformRows();
    return;
  }
  // Row addressing depends on the alignment, so existing pixels move into re-aligned rows.
  std::unique_ptr<TPWBitmap> fresh =
      BuildStorage(fWidth, fHeight, fPixelFormat, Value, [this](TPWBitmap& f) { CopyRows(this, &f); });
  // A null result means the new storage could not be allocated; the pixels are then dropped, since
  // the old rows do not fit the new alignment.
  if (fresh) AdoptStorage(*fresh);
  else DropPixels();
  // AdoptStorage has already swapped this value in. The assignment matters after DropPixels, which
  // leaves the old alignment in place.
  fBitAlignment = Value;
  Changed();
}

// Frees the image and its alpha channel before switching, so pixels do not survive this call. The
// new allocator is used from the next allocation on.
void TPWBitmap::SetMemoryAllocator(TPWMemoryAllocator Value) {
  FreeImage(true);
  fMemoryAllocator = Value;
}

// ---------------------------------------------------------------- storage

bool TPWBitmap::AllocateStorage() {
  // Works from fWidth, fHeight and fPixelFormat, which the caller sets beforehand, and expects the
  // previous storage to be gone already. On false, the caller has to bring the object back to an
  // empty state.
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pwNull || fPixelFormat >= PWPixelFormatCount)
    return false;
  FreePWCanvas();
  // A palette image gets its 256 entries up front; entries added here are zero, which is black.
  if (fPixelFormat == pw8p) fRGBPalette.resize(256);
  SetGeometry(fWidth, fHeight, fPixelFormat);
  // Dividing the limit by the height keeps the product on the next line from overflowing, and the
  // halving leaves room for the 128 extra bytes added further down.
  if (fRowLen <= 0 || fRowLen > std::numeric_limits<int64_t>::max() / 2 / fHeight) return false;
  const int64_t size = fRowLen * fHeight;
  // The size picks between memory and file in both directions; platform storage is left alone.
  // With a limit of 33554432 bytes, a 4000 x 3000 image in 24 bits needs 36000000 bytes and goes
  // to a file, and one of 2000 x 1500 stays in memory.
  if (fLocation == pwFile && size <= fMinFileSize) fLocation = pwMemory;
  else if (fLocation == pwMemory && size > fMinFileSize) fLocation = pwFile;

  // A file that cannot be created is not yet a failure: the image falls back to memory and goes
  // through the attempts below.
  if (fLocation == pwFile && !fMemMap->AllocateFile(size, "IMG", true)) fLocation = pwMemory;
  if (fLocation == pwMemory) {
    TPWMemBlock b;
    // Where size_t has 32 bits, the 64-bit size may not fit. The block is then not requested at
    // all and the code goes on to fragments, instead of asking for a truncated size.
    if (static_cast<uint64_t>(size) + 128 <= std::numeric_limits<size_t>::max())
      b = PWAllocBlock(static_cast<size_t>(size) + 128, fMemoryAllocator);
    if (b.Ptr) {
      fRealMemory = static_cast<uint8_t*>(b.Ptr);
      fMemoryFromSystem = b.FromSystem;
      const uintptr_t a = reinterpret_cast<uintptr_t>(fRealMemory);
      // Moves the start up to the next multiple of 64, at most 63 bytes, which the 128 spare bytes
      // cover. An address that is 16 past a boundary gains 48, and one on a boundary gains 0.
      // fRealMemory keeps the original pointer, because that is the one to free.
      fMemory = fRealMemory + ((64 - (a & 63)) & 63);
    } else if (!AllocateFragments()) {
      // Last resort after one block and fragments have both failed: a file, whatever the size of
      // the image, if the settings allow it.
      if (!PWGlobalSettings().AutoLocateOnDisk) return false;
      fLocation = pwFile;
      if (!fMemMap->AllocateFile(size, "IMG", true)) return false;
    }
  } else if (fLocation == pwTBitmap) {
    if (!AllocateTBitmapStorage()) return false;
  }
  // New storage has undefined content, so it must not count as full until Fill, CalcFull or a copy
  // says so.
  fFull = false;
  return true;
}

// Splits the image into equal blocks of whole rows, so that a row never crosses two blocks. It
// starts with 4 blocks and doubles the number each time the system cannot supply the whole set.
bool TPWBitmap::AllocateFragments() {
  if (!PWGlobalSettings().AutoFragmentBitmap) return false;
  int64_t fragments = 4;
  do {
    const int rows = (fHeight + fragments - 1) / fragments;
    const int64_t fragSize = fRowLen * rows;
    if (fragSize < kMinFragmentSize && fragments > 4) return false;
    // Rounding up the rows can leave fewer blocks than asked for: 9 rows in 4 fragments give 3
    // rows each, and so 3 blocks. The last block has the full size even if its rows do not fill
    // it.
    const int count = (fHeight + rows - 1) / rows;
    std::vector<uint8_t*> got;
    got.reserve(count);
    for (int i = 0; i < count; ++i) {
      auto* p = static_cast<uint8_t*>(PWBlockSources.GlobalAlloc(static_cast<size_t>(fragSize)));
      if (!p) break;
      got.push_back(p);
    }
    if (static_cast<int>(got.size()) == count) {
      fFragments = std::move(got);
      fFragmentsCount = count;
      fRowsPerFragment = rows;
      return true;
    }
    // An incomplete set is given back before the next round, so that its memory is available to
    // the smaller requests.
    for (uint8_t* p : got) PWBlockSources.GlobalFree(p);
    fragments *= 2;
  } while (fragments < fHeight);
  return false;
}

// Memory taken over from a caller is forgotten but not freed, since it belongs to the caller.
// Resetting every field makes a second call harmless.
void TPWBitmap::FreeMemoryStorage() {
  if (fRealMemory && !fEncapsulatedFromMemory) PWFreeBlock({fRealMemory, fMemoryFromSystem});
  fRealMemory = nullptr;
  fMemory = nullptr;
  fMemoryFromSystem = false;
  for (uint8_t* p : fFragments) PWBlockSources.GlobalFree(p);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

// Creates a separate bitmap with this one's settings and lets Fill write its pixels. The current
// storage is not replaced here, so if Fill throws, the new bitmap is destroyed and the image keeps
// its pixels. Null means that the allocation failed. AdoptStorage makes the result current.
std::unique_ptr<TPWBitmap> TPWBitmap::BuildStorage(
    int W, int H, TPWPixelFormat Format, int Alignment,
    const std::function<void(TPWBitmap& Fresh)>& Fill) {
  UnmapAllRows();  // rows still held by callers are part of what is copied
  auto fresh = std::make_unique<TPWBitmap>();
  // These settings have to be copied before AllocateStorage, which reads the location, size limit,
  // allocator and alignment to decide where and how to store the rows.
  fresh->fIsAlpha = fIsAlpha;
  fresh->fMinFileSize = fMinFileSize;
  fresh->fLocation = fLocation;
  fresh->fMemoryAllocator = fMemoryAllocator;
  fresh->fBitAlignment = Alignment;
  fresh->fOrigin = fOrigin;
  fresh->fDefaultDitherMethod = fDefaultDitherMethod;
  fresh->fWidth = W;
  fresh->fHeight = H;
  fresh->fPixelFormat = Format;
  if (!fresh->AllocateStorage()) return nullptr;
  fresh->fFullReallocate = false;
  if (Fill) Fill(*fresh);
  // The rows written last reach the file now, while a failure can still leave everything as it is.
  fresh->UnmapAllRows();
  UnmapAllRows();
  return fresh;
}

// Exchanges storage with a bitmap made by BuildStorage; the old storage is released when Fresh is
// destroyed. Alpha channel, colour profile, events and parameters are not exchanged and stay with
// this image.
void TPWBitmap::AdoptStorage(TPWBitmap& Fresh) {
  using std::swap;
  FreePWCanvas();
  const bool newFormat = Fresh.fPixelFormat != fPixelFormat;
  swap(fMemMap, Fresh.fMemMap);
  // Mapped rows have to travel with the file buffer that produced them, because only that buffer
  // can unmap them.
  swap(fWorkingMap, Fresh.fWorkingMap);
  swap(fWorkingRow, Fresh.fWorkingRow);
  swap(fScanlinesToUnMapPtr, Fresh.fScanlinesToUnMapPtr);
  swap(fScanlinesToUnMapRow, Fresh.fScanlinesToUnMapRow);
  swap(fMemory, Fresh.fMemory);
  swap(fRealMemory, Fresh.fRealMemory);
  swap(fMemoryFromSystem, Fresh.fMemoryFromSystem);
  swap(fBitmap, Fresh.fBitmap);
  swap(fBitmapScanlines, Fresh.fBitmapScanlines);
  swap(fEncapsulatedFromTBitmap, Fresh.fEncapsulatedFromTBitmap);
  swap(fEncapsulatedFromMemory, Fresh.fEncapsulatedFromMemory);
  swap(fFragments, Fresh.fFragments);
  swap(fFragmentsCount, Fresh.fFragmentsCount);
  swap(fRowsPerFragment, Fresh.fRowsPerFragment);
  // The new storage may have ended up in another location than the old one, for example in a file
  // after growing past the size limit.
  swap(fLocation, Fresh.fLocation);
  swap(fFull, Fresh.fFull);
  swap(fBitAlignment, Fresh.fBitAlignment);
  swap(fWidth, Fresh.fWidth);
  swap(fHeight, Fresh.fHeight);
  swap(fPixelFormat, Fresh.fPixelFormat);
  swap(fBitCount, Fresh.fBitCount);
  swap(fChannelCount, Fresh.fChannelCount);
  swap(fRowLen, Fresh.fRowLen);
  // With an unchanged format the current palette stays: Fresh holds only the black entries from
  // AllocateStorage, and taking them on a resize would lose the colours. After a change of format,
  // the palette has to come from the converted image.
  if (newFormat) {
    swap(fRGBPalette, Fresh.fRGBPalette);
    if (fPixelFormat == pw8p) fPaletteUsed = Fresh.fPaletteUsed;
  }
  fFullReallocate = false;
}

// Gives up the storage but keeps palette, colour profile and alpha channel. FreeImage clears the
// first two, so they are moved out and back around the call. Width and height are 0 afterwards.
void TPWBitmap::DropPixels() {
  TPWArrayOfTRGB palette = std::move(fRGBPalette);
  std::vector<uint8_t> profile = std::move(fColorProfile);
  FreeImage(false);
  fRGBPalette = std::move(palette);
  fColorProfile = std::move(profile);
}

// Ends the one map shared by GetScanline and GetSegment. Rows handed out by GetRow are tracked
// separately and stay valid.
void TPWBitmap::ReleaseWorkingMap() {
  if (!fWorkingMap) return;
  uint8_t* w = fWorkingMap;  // cleared first: UnMap may throw, and the map is gone either way
  fWorkingMap = nullptr;
  fWorkingRow = -1;
  fMemMap->UnMap(w);
}

// Every row pointer obtained from file storage is invalid after this call. The lists are emptied
// before the first UnMap, so a failure there cannot leave entries that a later call would unmap
// again.
void TPWBitmap::UnmapAllRows() {
  if (!fMemMap) return;
  ReleaseWorkingMap();
  std::vector<uint8_t*> rows;
  rows.swap(fScanlinesToUnMapPtr);
  fScanlinesToUnMapRow.clear();
  for (uint8_t* p : rows) fMemMap->UnMap(p);
}

// Rows are unmapped before the file buffer is deallocated, as their pointers belong to it. Pixel
// format, location, alignment and origin survive, so the object can be allocated again with the
// same settings.
void TPWBitmap::FreeImage(bool FreeAlpha) {
  FreePWCanvas();
  try {
    UnmapAllRows();
  } catch (...) {
    // The storage is going away; a row that cannot be written back has nowhere to go.
    KeepCaughtFailure();
  }
  if (fBitmap) FreeTBitmap();
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  FreeMemoryStorage();
  if (fMemMap) fMemMap->DeAllocate();
  fWidth = 0;
  fHeight = 0;
  fBitCount = 0;
  fChannelCount = 0;
  fRowLen = 0;
  fFull = false;
  fEncapsulatedFromTBitmap = false;
  fEncapsulatedFromMemory = false;
  fRGBPalette.clear();
  fColorProfile.clear();
  if (FreeAlpha) fAlphaChannel.reset();
}

// In memory or file storage a width of 0 makes BuildStorage fail its size check, and DropPixels
// then zeroes both dimensions. The second call matters for an unallocated image, where each
// dimension is a separate number.
void TPWBitmap::Clear() {
  SetWidth(0);
  SetHeight(0);
}

bool TPWBitmap::IsEmpty() {
  if (fLocation == pwTBitmap && fBitmap) UpdateFromTBitmap();
  return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0;
}

bool TPWBitmap::Allocate(int ImageWidth, int ImageHeight, TPWPixelFormat ImagePixelFormat,
                         double FillValue, int Alpha) {
  bool ok = true;
  // Asking again for the same size and format keeps the pixels, provided that no fill is wanted
  // (-1) and the alpha is the default 255. Changed is still called.
  const bool keep = !fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight &&
                    ImagePixelFormat == fPixelFormat && FillValue == -1 && Alpha == 255;
  if (!keep) {
    // An image wrapped around a platform bitmap keeps that bitmap here and loses just its alpha
    // channel; AllocateStorage then works on the platform storage.
    if (fEncapsulatedFromTBitmap) fAlphaChannel.reset();
    else FreeImage(true);
    fWidth = ImageWidth;
    fHeight = ImageHeight;
    fPixelFormat = ImagePixelFormat;
    ok = AllocateStorage();
    if (!ok) {
      FreeImage(true);
      fWidth = 0;
      fHeight = 0;
    }
    fFullReallocate = false;
    if (ok) {
      // No colour is stored as white pixels under an alpha of 0. AlphaChannel creates the channel
      // on demand and returns null if this bitmap is itself an alpha channel.
      if (FillValue == kNoColorFill) {
        Fill(kWhiteFill);
        if (TPWBitmap* a = AlphaChannel()) a->Fill(0);
      } else if (FillValue != -1) {
        Fill(FillValue);
      }
      if (Alpha < 255) {
        if (TPWBitmap* a = AlphaChannel()) a->Fill(Alpha);
      }
    }
  }
  Changed();
  return ok;
}

bool TPWBitmap::Allocate(int ImageWidth, int ImageHeight, TColor FillColor, int Alpha) {
  return Allocate(ImageWidth, ImageHeight, pw24RGB, static_cast<double>(FillColor), Alpha);
}

// ---------------------------------------------------------------- row addressing

uint8_t* TPWBitmap::GetScanline(int Row) {
  // From here on Row counts from the bottom. A single memory block stores the rows in the opposite
  // order to fragments and files: in a top-left image of 100 rows, Row 0 becomes 99, which is
  // offset 0 in the block but 99 row lengths into the file.
  if (fOrigin == pwboTOPLEFT) Row = fHeight - 1 - Row;
  switch (fLocation) {
    case pwMemory:
      if (fMemory) return fMemory + static_cast<int64_t>(fHeight - 1 - Row) * fRowLen;
      if (fFragmentsCount > 0)
        return fFragments[Row / fRowsPerFragment] +
               static_cast<int64_t>(Row % fRowsPerFragment) * fRowLen;
      return nullptr;
    case pwFile: {
      if (!fMemMap->IsAllocated()) return nullptr;
      ReleaseWorkingMap();
      fWorkingMap = fMemMap->Map(static_cast<int64_t>(Row) * fRowLen, fRowLen, fAccess);
      fWorkingRow = Row;
      return fWorkingMap;
    }
    case pwTBitmap:
      if (Row < 0 || Row >= static_cast<int>(fBitmapScanlines.size())) return nullptr;
      return fBitmapScanlines[Row];
  }
  return nullptr;
}

uint8_t* TPWBitmap::GetSegment(int Row, int Col, int SegWidth) {
  // The offset is rounded down to a whole byte. Column 10 in 24 bits starts at byte 30; column 13
  // in a one-bit image gives byte 1, and the caller has to pick the bit within it.
  const int64_t offset = static_cast<int64_t>(Col) * fBitCount / 8;
  if (fLocation != pwFile) {
    uint8_t* row = GetScanline(Row);
    return row ? row + offset : nullptr;
  }
  // In file storage only the segment is brought in, as the working map.
  if (!fMemMap->IsAllocated()) return nullptr;
  if (fOrigin == pwboTOPLEFT) Row = fHeight - 1 - Row;
  ReleaseWorkingMap();
  // Rounded up to whole bytes, and at least 1 so that a zero width does not ask for an empty map.
  // Four pixels of 24 bits map 12 bytes.
  const int64_t len = std::max<int64_t>(1, (static_cast<int64_t>(SegWidth) * fBitCount + 7) / 8);
  fWorkingMap = fMemMap->Map(static_cast<int64_t>(Row) * fRowLen + offset, len, fAccess);
  fWorkingRow = Row;
  return fWorkingMap;
}

// In file storage each call adds a map that lives until FreeRow or UnmapAllRows, so several rows
// can be held together. In other locations this is plain GetScanline.
uint8_t* TPWBitmap::GetRow(int Row) {
  if (fLocation != pwFile) return GetScanline(Row);
  if (!fMemMap->IsAllocated()) return nullptr;
  const int r = fOrigin == pwboTOPLEFT ? fHeight - 1 - Row : Row;
  // Two live copies of one row would overwrite each other's changes when written back.
  if (fWorkingRow == r) ReleaseWorkingMap();
  uint8_t* p = fMemMap->Map(static_cast<int64_t>(r) * fRowLen, fRowLen, fAccess);
  fScanlinesToUnMapPtr.push_back(p);
  // The caller's own row number is stored, not the flipped one, because FreeRow compares it with
  // the number the caller passes again.
  fScanlinesToUnMapRow.push_back(Row);
  return p;
}

// Releases one map per call, the oldest for that row, so a row taken twice must be freed twice.
// The entry leaves both lists before UnMap, which may throw. An unknown row is ignored.
void TPWBitmap::FreeRow(int Row) {
  if (fLocation != pwFile) return;
  for (size_t i = 0; i < fScanlinesToUnMapRow.size(); ++i) {
    if (fScanlinesToUnMapRow[i] != Row) continue;
    uint8_t* p = fScanlinesToUnMapPtr[i];
    fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
    fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
    fMemMap->UnMap(p);
    return;
  }
}

// ---------------------------------------------------------------- palette

TRGB* TPWBitmap::GetPaletteBuffer() { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }

TRGB TPWBitmap::GetPalette(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(fRGBPalette.size())) return TRGB{0, 0, 0};
  return fRGBPalette[Index];
}

// The palette grows as needed: setting index 9 in an empty palette gives 10 entries, the first 9
// black. An index outside 0 to 255 is ignored.
void TPWBitmap::SetPalette(int Index, TRGB Value) {
  if (Index < 0 || Index > 255) return;
  if (Index >= static_cast<int>(fRGBPalette.size())) fRGBPalette.resize(Index + 1);
  fRGBPalette[Index] = Value;
  // In platform storage the colour table is the palette: it is read back from there.
  if (fLocation == pwTBitmap && fBitmap && fPixelFormat == pw8p) {
    const TRGBQuad q{Value.b, Value.g, Value.r, 0};
    fBitmap->SetDIBColorTable(Index, 1, &q);
  }
}

int TPWBitmap::GetPaletteLen() const { return static_cast<int>(fRGBPalette.size()); }

void TPWBitmap::CopyPaletteTo(TPWBaseBitmap* Dest) {
  if (!Dest || Dest == this) return;
  // Goes through SetPalette rather than copying the array, so that the destination can also update
  // a platform colour table. Entries it has beyond this length stay as they were.
  for (int i = 0; i < GetPaletteLen(); ++i) Dest->SetPalette(i, fRGBPalette[i]);
  Dest->SetPaletteUsed(fPaletteUsed);
}

// ---------------------------------------------------------------- width, height, format

void TPWBitmap::Resized(int NewWidth, int NewHeight) {
  if (fLocation == pwTBitmap && fBitmap) {
    if (fAlphaChannel) {
      fAlphaChannel->SetWidth(NewWidth);
      fAlphaChannel->SetHeight(NewHeight);
    }
    ResizeTBitmapStorage(NewWidth, NewHeight);
    Changed();
    return;
  }
  // Also platform storage that has no platform bitmap yet: it gets one here. The new storage of
  // the image and that of its alpha channel are both complete before either replaces the old.
  const auto rebuilds = [NewWidth, NewHeight](const TPWBitmap* b) {
    // Storage is built once the dimension that is not being changed is nonzero. From 0 x 0,
    // setting the width to 100 just stores the number; setting the height to 50 then finds a width
    // of 100 and allocates.
    const int otherDim = NewWidth != b->fWidth ? b->fHeight : b->fWidth;
    return b->fPixelFormat != pwNull && otherDim != 0 &&
           (NewWidth != b->fWidth || NewHeight != b->fHeight);
  };
  const auto build = [NewWidth, NewHeight](TPWBitmap* b) {
    return b->BuildStorage(NewWidth, NewHeight, b->fPixelFormat, b->fBitAlignment,
                           [b](TPWBitmap& f) { CopyRows(b, &f); });
  };
  // Applies the outcome to one bitmap: new numbers, new storage, or, if a rebuild was wanted but
  // fresh is null, no pixels at all.
  const auto take = [NewWidth, NewHeight](TPWBitmap* b, bool rebuilt, TPWBitmap* fresh) {
    if (!rebuilt) {  // an empty bitmap keeps its dimensions as numbers until it is allocated
      b->fWidth = NewWidth;
      b->fHeight = NewHeight;
    } else if (fresh) {
      b->AdoptStorage(*fresh);
      // A larger image has rows or columns that nobody has written yet, so an earlier full state
      // no longer holds.
      b->fFull = false;
    } else {
      b->DropPixels();
    }
  };
  TPWBitmap* alpha = fIsAlpha ? nullptr : fAlphaChannel.get();
  const bool alphaRebuilds = alpha && rebuilds(alpha);
  const bool rebuild = rebuilds(this);
  std::unique_ptr<TPWBitmap> freshAlpha = alphaRebuilds ? build(alpha) : nullptr;
  std::unique_ptr<TPWBitmap> fresh = rebuild ? build(this) : nullptr;
  if (alpha && (alpha->fWidth != NewWidth || alpha->fHeight != NewHeight)) {
    take(alpha, alphaRebuilds, freshAlpha.get());
    alpha->Changed();
  }
  take(this, rebuild, fresh.get());
  Changed();
}

void TPWBitmap::SetWidth(int Value) {
  if (Value == fWidth) return;
  Resized(Value, fHeight);
}

void TPWBitmap::SetHeight(int Value) {
  if (Value == fHeight) return;
  Resized(fWidth, Value);
}

void TPWBitmap::SetPixelFormat(TPWPixelFormat Value) {
  if (Value == fPixelFormat || Value >= PWPixelFormatCount) return;
  // Other formats have no fourth byte for alpha, so alpha kept in the pixels moves to the separate
  // channel first. This has to happen while the format is still pw32RGB, since AlphaLocation no
  // longer reports iaRGBA after it changes.
  if (Value != pw32RGB) SetAlphaLocation(iaAlphaChannel);
  if (fLocation == pwTBitmap && fBitmap) {
    ConvertTBitmapPixelFormat(Value);
    Changed();
    return;
  }
  // Converted into storage built beside the current one: if the conversion fails halfway (the
  // file store out of space), the image, its alpha channel and its events are all still here.
  const bool convert = fPixelFormat != pwNull && HasStorage();
  double black = fBlackValue, white = fWhiteValue;
  std::unique_ptr<TPWBitmap> fresh =
      BuildStorage(fWidth, fHeight, Value, fBitAlignment, [&](TPWBitmap& f) {
        if (!convert) return;
        f.fBlackValue = fBlackValue;
        f.fWhiteValue = fWhiteValue;
        f.ConvertPixelsFrom(this);
        black = f.fBlackValue;  // a display window used by the conversion is spent
        white = f.fWhiteValue;
      });
  if (fresh) {
    AdoptStorage(*fresh);
    fBlackValue = black;
    fWhiteValue = white;
  } else {
    // Also the normal path when the format is set before the size: BuildStorage refuses a zero
    // dimension, and the format and numbers are then just recorded. If both dimensions were
    // nonzero, the allocation failed and the image ends up empty.
    const int w = fWidth, h = fHeight;
    DropPixels();
    fRGBPalette.clear();
    fPixelFormat = Value;
    if (w == 0 || h == 0) {
      fWidth = w;  // dimensions of an unallocated image stay as numbers
      fHeight = h;
    }
  }
  Changed();
}

// ---------------------------------------------------------------- fill

namespace {

// Converting a double that does not fit in 64 bits is undefined in C++, so such values are clamped
// first. The bound 9.2e18 lies just under the largest 64-bit value.
int64_t TruncClamped(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// T must have exactly the byte size of one pixel of the bitmap's format, since it also sets the
// step between pixels. Padding at the end of a row is left alone.
template <typename T>
void FillPixels(TPWBitmap* b, const T& px) {
  const int w = b->Width();
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* row = b->GetScanline(y);
    if (!row) continue;
    for (int x = 0; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * sizeof(T), &px, sizeof(T));
  }
}

void FillBytes(TPWBitmap* b, uint8_t v) {
  const size_t len = static_cast<size_t>(b->RowLen());
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* row = b->GetScanline(y);
    if (row) std::memset(row, v, len);
  }
}

}  // namespace

void TPWBitmap::Fill(double Value) {
  if (!HasStorage()) return;
  TPWAccessGuard scope(this, pwdWrite);
  // Full follows the truncated level actually written: 0.5 clears a one-bit image.
  const int64_t iv = TruncClamped(Value);
  const double white = PWPixelFormatInfo(fPixelFormat).WhiteValue;
  switch (fPixelFormat) {
    case pw1g:
      FillBytes(this, iv != 0 ? 255 : 0);
      fFull = iv != 0;
      break;
    case pw8p:
    case pw8g:
      FillBytes(this, static_cast<uint8_t>(iv & 0xFF));
      fFull = iv == white;
      break;
    case pw16g:
      FillPixels(this, static_cast<uint16_t>(iv & 0xFFFF));
      fFull = iv == white;
      break;
    case pw32f:
      FillPixels(this, static_cast<float>(Value));
      fFull = Value == white;
      break;
    case pw24RGB: {
      const TRGB c = TColor2TRGB(static_cast<TColor>(static_cast<uint32_t>(iv & 0xFFFFFFFF)));
      FillPixels(this, c);
      fFull = c.r == 255 && c.g == 255 && c.b == 255;
      break;
    }
    case pwCMYK:
    case pw48RGB:
    case pwCIELab:
    case pw32RGB: {
      const TRGB c = TColor2TRGB(static_cast<TColor>(static_cast<uint32_t>(iv & 0xFFFFFFFF)));
      // The colour is converted once as a one-pixel row, and the resulting bytes are then stamped
      // over the image. The size of a pixel is known only at run time here, so FillPixels does not
      // fit.
      uint8_t px[8] = {};
      PWConvertRow(reinterpret_cast<const uint8_t*>(&c), pw24RGB, px, fPixelFormat, 1);
      const int n = fBitCount / 8;
      for (int y = 0; y < fHeight; ++y) {
        uint8_t* row = GetScanline(y);
        if (!row) continue;
        for (int x = 0; x < fWidth; ++x) std::memcpy(row + static_cast<size_t>(x) * n, px, n);
      }
      // Full is judged by the converted bytes, the same test that CalcFull applies to a whole
      // image.
      fFull = std::all_of(px, px + n, [](uint8_t b) { return b == 255; });
      break;
    }
    default:
      break;
  }
}

bool TPWBitmap::CalcFull() {
  bool full = HasStorage() && fWidth > 0 && fHeight > 0;
  // An alignment of 8 gives the row length without padding, whose content is undefined and must
  // not affect the result: for 5 pixels of 24 bits, 15 bytes are checked even if the row takes 16.
  const size_t len = static_cast<size_t>(PWRowLen(fWidth, fBitCount, 8));
  if (full) {
    TPWAccessGuard scope(this, pwdRead);
    for (int y = 0; y < fHeight && full; ++y) {
      const uint8_t* row = GetScanline(y);
      if (!row) continue;
      full = std::all_of(row, row + len, [](uint8_t b) { return b == 255; });
    }
  }
  fFull = full;
  return full;
}

// ---------------------------------------------------------------- copying

void TPWBitmap::Assign(TObject* Source) { AssignEx(Source, true); }

// Copies pixels and attributes but not the I/O parameters, which Assign does copy.
void TPWBitmap::AssignImage(TPWBaseBitmap* Source) {
  if (!Source || Source == this) return;
  if (auto* b = dynamic_cast<TPWBitmap*>(Source)) {
    AssignEx(b, false);
    return;
  }
  // Any other bitmap kind: through the abstract row interface.
  if (!Allocate(Source->Width(), Source->Height(), Source->PixelFormat(), -1, 255)) return;
  const size_t len = static_cast<size_t>(std::min(RowLen(), Source->RowLen()));
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* s = Source->GetScanline(y);
    uint8_t* d = GetScanline(y);
    if (s && d) std::memcpy(d, s, len);
  }
  Source->CopyPaletteTo(this);
  Changed();
}

void TPWBitmap::CopyAttributesFrom(TPWBitmap* Source, bool AssignParams) {
  fRGBPalette = Source->fRGBPalette;
  fPaletteUsed = Source->fPaletteUsed;
  fDefaultDitherMethod = Source->fDefaultDitherMethod;
  fBlackValue = Source->fBlackValue;
  fWhiteValue = Source->fWhiteValue;
  std::copy(std::begin(Source->fChannelOffset), std::end(Source->fChannelOffset), fChannelOffset);
  fEnableChannelOffset = Source->fEnableChannelOffset;
  fContrast = Source->fContrast;
  fColorProfile = Source->fColorProfile;
  fColorMap = Source->fColorMap;
  if (AssignParams && Source->fIOParams) {
    // Params has to run before fParamsLink is used, because it creates the parameters on first use
    // and sets that link with them.
    TIOParams* p = Params();
    fParamsLink->AssignParams(p, Source->fIOParams);
  }
}

void TPWBitmap::AssignEx(TObject* Source, bool AssignParams) {
  if (!Source || Source == this) return;
  auto* src = dynamic_cast<TPWBitmap*>(Source);
  if (src && src == fAlphaChannel.get()) {
    // Freeing this image frees its alpha channel too: copy the channel out first.
    TPWBitmap copy(src);
    AssignEx(&copy, AssignParams);
    return;
  }
  if (!src) {
    auto* platform = dynamic_cast<TBitmap*>(Source);
    if (!platform) throw EPWException("Invalid Source");
    TPWBitmap wrap;
    // The platform bitmap is wrapped for the length of this call, so that the copy can take the
    // same path as any other TPWBitmap.
    wrap.EncapsulateTBitmap(platform, false);
    AssignEx(&wrap, AssignParams);
    return;
  }
  src->UnmapAllRows();  // rows still held by the source's callers are part of what is copied
  // A copy works with the same file-input layer as its source (parameters, CMYK profile).
  if (!fIOLink) fIOLink = src->fIOLink ? src->fIOLink : src->fParamsLink;
  // An image in platform storage stays there and adapts its geometry to the source; in the other
  // branch the storage is rebuilt and its location chosen by size.
  if (fLocation == pwTBitmap) {
    if (!AssignTBitmapGeometry(src)) return;
    CopyRows(src, this);
  } else {
    // Makes the next Allocate rebuild even if size and format match, so it will not keep these
    // pixels by its shortcut.
    fFullReallocate = true;
    FreeImage(true);
    fWidth = src->fWidth;
    fHeight = src->fHeight;
    fPixelFormat = src->fPixelFormat;
    fBitAlignment = src->fBitAlignment;
    fAlphaLocation = src->fAlphaLocation;
    fOrigin = src->fOrigin;
    if (AllocateStorage()) {
      // Two files have the same layout here, because size, format, alignment and origin were just
      // taken from the source. The content can be copied as a whole instead of row by row, once
      // mapped rows have been written back.
      if (fLocation == pwFile && src->fLocation == pwFile && src->HasStorage()) {
        src->UnmapAllRows();
        UnmapAllRows();
        fMemMap->CopyContentFrom(src->fMemMap.get());
      } else {
        CopyRows(src, this);
      }
    } else {
      FreeImage(true);
    }
    // AllocateStorage cleared this flag, but the copied pixels are those of the source.
    fFull = src->fFull;
  }
  // The channel is copied through AssignEx as well, so it picks its own location. A channel left
  // from the previous image is removed when the source has none.
  if (!fIsAlpha) {
    if (src->fAlphaChannel) {
      src->fAlphaChannel->UnmapAllRows();
      if (!fAlphaChannel) fAlphaChannel.reset(NewAlphaBitmap());
      fAlphaChannel->AssignEx(src->fAlphaChannel.get(), false);
    } else {
      fAlphaChannel.reset();
    }
  }
  CopyAttributesFrom(src, AssignParams);
  Changed();
}

// Moves storage, palette, alpha channel, profile and event handlers to Target without copying
// pixels; what Target held is freed first. This image is left empty, with no format and no
// handlers. Changed is not called for either bitmap.
void TPWBitmap::SwitchTo(TPWBitmap* Target) {
  if (!Target || Target == this) return;
  Target->FreeImage(true);
  FreePWCanvas();
  // Held rows are written back before the file buffer changes hands, as their pointers mean
  // nothing to the new one.
  UnmapAllRows();
  Target->fMemMap = std::move(fMemMap);
  // Other methods use fMemMap without testing it, so this image needs an empty buffer in place of
  // the one given away.
  fMemMap = std::make_unique<TPWFileBuffer>();
  Target->fWorkingMap = nullptr;
  Target->fWorkingRow = -1;
  Target->fScanlinesToUnMapPtr.clear();
  Target->fScanlinesToUnMapRow.clear();
  Target->fRGBPalette = std::move(fRGBPalette);
  fRGBPalette.clear();
  Target->fPaletteUsed = fPaletteUsed;
  Target->fAlphaChannel = std::move(fAlphaChannel);
  Target->fMemory = std::exchange(fMemory, nullptr);
  Target->fRealMemory = std::exchange(fRealMemory, nullptr);
  Target->fMemoryFromSystem = std::exchange(fMemoryFromSystem, false);
  Target->fBitmap = std::exchange(fBitmap, nullptr);
  Target->fBitmapScanlines = std::move(fBitmapScanlines);
  fBitmapScanlines.clear();
  Target->fEncapsulatedFromTBitmap = std::exchange(fEncapsulatedFromTBitmap, false);
  Target->fEncapsulatedFromMemory = std::exchange(fEncapsulatedFromMemory, false);
  // Must precede SetGeometry, which computes Target's row length from its alignment.
  Target->fBitAlignment = fBitAlignment;
  Target->SetGeometry(fWidth, fHeight, fPixelFormat);
  Target->fLocation = fLocation;
  Target->fFragments = std::move(fFragments);
  fFragments.clear();
  Target->fFragmentsCount = std::exchange(fFragmentsCount, 0);
  Target->fRowsPerFragment = std::exchange(fRowsPerFragment, 0);
  Target->fOrigin = fOrigin;
  Target->fMemoryAllocator = fMemoryAllocator;
  Target->fDefaultDitherMethod = fDefaultDitherMethod;
  Target->fColorProfile = std::move(fColorProfile);
  fColorProfile.clear();
  Target->OnChanged = std::move(OnChanged);
  OnChanged = nullptr;
  Target->OnProgress = std::move(OnProgress);
  OnProgress = nullptr;
  Target->fModified = fModified;
  Target->fFull = std::exchange(fFull, false);
  Target->fIsAlpha = fIsAlpha;
  Target->fAlphaLocation = fAlphaLocation;
  Target->fMinFileSize = fMinFileSize;
  Target->fFullReallocate = false;

  SetGeometry(0, 0, pwNull);
  fFullReallocate = true;
  fOrigin = pwboBOTTOMLEFT;
}

// ---------------------------------------------------------------- alpha channel

TPWBitmap* TPWBitmap::NewAlphaBitmap() const {
  // Returns a flagged but unallocated bitmap that the caller owns; here it goes straight into
  // fAlphaChannel.
  auto* a = new TPWBitmap();
  a->fIsAlpha = true;
  a->fMinFileSize = fMinFileSize;  // so that it lands in the same location as its image
  a->fLocation = fLocation == pwTBitmap ? pwMemory : fLocation;
  return a;
}

// Asking for the channel creates it, opaque, if there is none, and moves alpha out of the pixels.
// To test for alpha without this effect, use HasAlphaChannel.
TPWBitmap* TPWBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  SetAlphaLocation(iaAlphaChannel);
  EnsureAlphaChannel();
  return fAlphaChannel.get();
}

void TPWBitmap::EnsureAlphaChannel() {
  if (fAlphaChannel || fIsAlpha) return;
  fAlphaChannel.reset(NewAlphaBitmap());
  fAlphaChannel->Allocate(fWidth, fHeight, pw8g, 255, 255);
}

bool TPWBitmap::HasAlphaChannel(bool Validate) {
  // An entirely opaque channel carries no information, so with Validate the question itself
  // removes it.
  if (Validate && fAlphaChannel && fAlphaChannel->CalcFull()) fAlphaChannel.reset();
  return fAlphaChannel != nullptr;
}

// Blends the pixels over the background before dropping the channel if Merge is set and the image
// is pw24RGB with storage; otherwise the channel is dropped and the pixels stay as they are.
void TPWBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  if (Merge && fPixelFormat == pw24RGB && HasStorage()) {
    TPWBitmap* a = fAlphaChannel.get();
    // The alpha is read at the image's size: a channel left at another size is made to match.
    a->SetWidth(fWidth);
    a->SetHeight(fHeight);
    const TRGB bg = TColor2TRGB(BackgroundColor);
    const int q[3] = {bg.b, bg.g, bg.r};
    std::vector<uint8_t> alphaRow(static_cast<size_t>(fWidth));
    for (int y = 0; y < fHeight; ++y) {
      const uint8_t* ar = a->GetScanline(y);
      if (!ar) continue;
      std::memcpy(alphaRow.data(), ar, alphaRow.size());
      uint8_t* p = GetScanline(y);
      if (!p) continue;
      for (int x = 0; x < fWidth; ++x) {
        // Alpha is scaled by 1024 and the product shifted by 18, which together divide by 256. For
        // a pixel of 200 over a background of 100 with alpha 128, the difference of 100 becomes 50
        // and the result is 150. Alpha 0 gives exactly the background.
        const int w = alphaRow[x] * 1024;
        for (int c = 0; c < 3; ++c) {
          uint8_t& v = p[x * 3 + c];
          v = static_cast<uint8_t>(q[c] + (((v - q[c]) * w) >> 18));
        }
      }
    }
  }
  fAlphaChannel.reset();
  Changed();
}

TPWAlphaLocation TPWBitmap::AlphaLocation() {
  // Alpha can live in the pixels only in pw32RGB, so a setting left over from that format is
  // corrected when it is read.
  if (fAlphaLocation == iaRGBA && fPixelFormat != pw32RGB) fAlphaLocation = iaAlphaChannel;
  return fAlphaLocation;
}

void TPWBitmap::SetAlphaLocation(TPWAlphaLocation Value) {
  if (Value == iaRGBA) {
    if (fPixelFormat != pw32RGB) SetPixelFormat(pw32RGB);
    // The change of format may not have taken effect; without fourth bytes the channel must stay
    // where it is.
    if (fPixelFormat != pw32RGB) return;
    // An opaque channel is not worth copying, so it is dropped without writing the fourth bytes.
    if (fAlphaChannel && !fAlphaChannel->CalcFull()) CopyAlphaBytes(true);
    fAlphaChannel.reset();
    fAlphaLocation = iaRGBA;
    return;
  }
  if (AlphaLocation() == iaRGBA) {
    fAlphaLocation = iaAlphaChannel;
    // The channel has to exist before the copy, which does nothing without one.
    EnsureAlphaChannel();
    CopyAlphaBytes(false);
  }
  fAlphaLocation = iaAlphaChannel;
}

// ToPixels: the separate channel into the fourth bytes; else the fourth bytes into the channel.
void TPWBitmap::CopyAlphaBytes(bool ToPixels) {
  TPWBitmap* a = fAlphaChannel.get();
  if (!a || !HasStorage() || !a->HasStorage()) return;
  // Channel and image may differ in size, so just the part they share is copied.
  const int w = std::min(fWidth, a->fWidth);
  const int h = std::min(fHeight, a->fHeight);
  std::vector<uint8_t> tmp(static_cast<size_t>(std::max(w, 0)));
  for (int y = 0; y < h; ++y) {
    if (ToPixels) {
      std::memcpy(tmp.data(), a->GetScanline(y), tmp.size());
      uint8_t* p = GetScanline(y);
      for (int x = 0; x < w; ++x) p[x * 4 + 3] = tmp[x];
    } else {
      const uint8_t* p = GetScanline(y);
      for (int x = 0; x < w; ++x) tmp[x] = p[x * 4 + 3];
      std::memcpy(a->GetScanline(y), tmp.data(), tmp.size());
    }
  }
}

// ---------------------------------------------------------------- notification, parameters

void TPWBitmap::Changed() {
  // Both flags are set before the handler runs, so it already sees the image as modified.
  fModified = true;
  fModified_UpdateLayer = true;
  if (OnChanged) OnChanged(this);
}

// Setting true goes through Changed and so calls the handler; setting false clears this flag but
// leaves fModified_UpdateLayer alone.
void TPWBitmap::SetModified(bool Value) {
  if (Value) Changed();
  else fModified = false;
}

void TPWBitmap::UpdateOwner(TPWUpdateReason aUpdateReason) {
  if (!fOwner) return;
  try {
    fOwner->BitmapOwnerUpdate(aUpdateReason);
  } catch (...) {
    // The owner's repaint must never break the operation that changed the pixels.
    KeepCaughtFailure();
  }
}

// Called from within catch blocks, where the exception being handled is still available to
// PWCaughtReason.
void TPWBitmap::KeepCaughtFailure() { fLastError = PWCaughtReason("TPWBitmap"); }

// Creates the parameters on first use and throws if there is no link to create them with. The
// creating link is kept in fParamsLink, so that SetParamsEnabled can return them to it even if
// fIOLink has changed since.
TIOParams* TPWBitmap::Params() {
  if (fIOParams) return fIOParams;
  if (!fIOLink)
    throw EPWException("Params(): the bitmap has no I/O link to create its parameters with");
  fIOParams = fIOLink->CreateParams(this);
  fParamsLink = fIOLink;
  return fIOParams;
}

void TPWBitmap::SetParamsEnabled(bool Value) {
  if (Value) {
    Params();
    return;
  }
  if (fIOParams) fParamsLink->FreeParams(fIOParams);
  fIOParams = nullptr;
  fParamsLink = nullptr;
}
