// Paged image store of the thumbnail strip: block reservation in one backing stream, a bounded
// set of mapped blocks released least recently used first, and bitmaps lent out by use count.
#include "mview/pw_virtualimagelist.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "io/pw_bitmap_link.h"
#include "platform/pw_graphics.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_stream.h"
#include "platform/pw_thread.h"

namespace {

// Room for 256 palette entries. FillFromBlock reads 256 TRGB values and then steps by this many
// bytes, so TRGB has to stay 3 bytes wide.
constexpr int64_t kPaletteBytes = 768;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// The write-through scratch buffer is kept between adds up to this size.
constexpr size_t kKeepScratch = 8u << 20;
// The slices of a write-through add are kept between adds up to this count.
constexpr size_t kKeepSlices = 1u << 14;

// Bytes of one stored row, rounded up to a multiple of 4. Width 5 at 24 bits is 120 bits: (120 +
// 31) / 32 = 4, times 4 gives 16 bytes, one of them padding. The product is formed in 64 bits
// because it can exceed an int.
int64_t RowLen(int Width, int BitCount) {
  return (static_cast<int64_t>(Width) * BitCount + 31) / 32 * 4;
}

// FNV-1a; 0 is kept for "no identifier".
uint32_t HashText(const std::string& Text) {
  uint32_t h = 2166136261u;
  // Read as unsigned, so that bytes above 127 are not sign-extended into the upper bits of the
  // hash.
  for (unsigned char c : Text) {
    h ^= c;
    h *= 16777619u;
  }
  return h == 0 ? 1 : h;
}

std::string Reason(const std::exception& e) { return e.what(); }

// Writes what follows the pixel rows of Bitmap in block layout into Dest: the palette, the
// alpha flag and rows (the geometry of e, which was made from Bitmap). Alpha rows the bitmap
// lacks are stored as opaque.
void ComposeTail(const TPWVirtualImage* e, TPWBaseBitmap* Bitmap, uint8_t* Dest) {
  const int h = e->Height;
  uint8_t* d = Dest;
  if (e->PixelFormat == pw8p) {
    // Cleared first, so a palette shorter than 256 entries, or a missing one, leaves zeros instead
    // of old stream content.
    std::memset(d, 0, kPaletteBytes);
    if (const TRGB* pal = Bitmap->GetPaletteBuffer()) {
      const int count = std::clamp(Bitmap->GetPaletteLen(), 0, 256);
      std::memcpy(d, pal, static_cast<size_t>(count) * sizeof(TRGB));
    }
    d += kPaletteBytes;
  }
  // A block without alpha has no flag byte either, so readers must test HasAlpha before they look
  // past the palette.
  if (!e->HasAlpha) return;
  auto* tb = dynamic_cast<TPWBitmap*>(Bitmap);
  TPWBitmap* a = tb ? tb->AlphaChannelOpt() : nullptr;
  *d++ = a && a->Full() ? 1 : 0;
  const int64_t arl = RowLen(e->Width, 8);
  const int ah = a ? a->Height() : 0;
  // The copy is cut to the real pixels of the channel, so row padding keeps the 255 written before
  // it. With width 5 a stored row is 8 bytes: 5 are copied and 3 stay 255.
  const size_t an = a ? static_cast<size_t>(std::clamp<int64_t>(
                            std::min<int64_t>(a->RowLen(), a->Width()), 0, arl))
                      : 0;
  for (int i = 0; i < h; ++i, d += arl) {
    // Rows are stored bottom first: with 4 rows, i = 0 takes row 3. If the channel has just 3
    // rows, that first stored row has no source and stays opaque.
    const int row = h - 1 - i;
    const uint8_t* s = row < ah ? a->GetScanline(row) : nullptr;
    std::memset(d, 255, static_cast<size_t>(arl));
    if (s) std::memcpy(d, s, an);
  }
}

// Writes Bitmap's rows, palette and alpha flag and rows into Dest in block layout (the geometry
// of e, which was made from Bitmap). Missing source rows are stored as zeros (alpha as opaque).
void ComposeBlock(const TPWVirtualImage* e, TPWBaseBitmap* Bitmap, uint8_t* Dest) {
  const int h = e->Height;
  const int64_t rl = RowLen(e->Width, e->BitCount);
  // Source and stored row lengths may differ by their padding. The smaller one bounds the copy, so
  // neither buffer is overrun.
  const size_t n = static_cast<size_t>(std::min<int64_t>(rl, Bitmap->RowLen()));
  uint8_t* d = Dest;
  for (int i = 0; i < h; ++i, d += rl) {
    const uint8_t* s = Bitmap->GetScanline(h - 1 - i);
    if (s) {
      std::memcpy(d, s, n);
      // Dest may be a fresh mapping of a reused range, so the padding is cleared instead of
      // keeping bytes of an earlier image.
      if (static_cast<int64_t>(n) < rl) std::memset(d + n, 0, static_cast<size_t>(rl) - n);
    } else {
      std::memset(d, 0, static_cast<size_t>(rl));
    }
  }
  // After the loop d stands just past the last pixel row, which is where the tail begins.
  ComposeTail(e, Bitmap, d);
}

// Whether the rows of Bitmap stay where GetScanline finds them while others are asked for
// (every storage but the file's, which maps one row at a time).
bool RowsStayInPlace(TPWBaseBitmap* Bitmap) {
  // A bitmap that is no TPWBitmap counts as unstable, which sends AddPWBitmapNoMap to the path
  // that copies the rows one by one.
  auto* b = dynamic_cast<TPWBitmap*>(Bitmap);
  return b && b->Location() != pwFile;
}

// Fills Bitmap from block Src of entry e: reallocated only when its size or format differ, rows
// bottom row first, the palette, then the alpha channel or no alpha channel. False when the
// bitmap cannot be allocated.
bool FillFromBlock(const TPWVirtualImage* e, const uint8_t* Src, TPWBitmap* Bitmap) {
  const int w = e->Width, h = e->Height;
  // A caller can pass the same bitmap again and again; with equal geometry its memory is reused
  // and just overwritten.
  if (Bitmap->Width() != w || Bitmap->Height() != h || Bitmap->PixelFormat() != e->PixelFormat) {
    if (!Bitmap->Allocate(w, h, e->PixelFormat)) return false;
  }
  const int64_t rl = RowLen(w, e->BitCount);
  const size_t n = static_cast<size_t>(std::min<int64_t>(rl, Bitmap->RowLen()));
  const uint8_t* s = Src;
  for (int i = 0; i < h; ++i, s += rl)
    if (uint8_t* d = Bitmap->GetScanline(h - 1 - i)) std::memcpy(d, s, n);
  if (e->PixelFormat == pw8p) {
    const auto* entries = reinterpret_cast<const TRGB*>(s);
    for (int i = 0; i < 256; ++i) Bitmap->SetPalette(i, entries[i]);
    s += kPaletteBytes;
  }
  if (!e->HasAlpha) {
    // A reused bitmap may still carry the alpha channel of the image it showed before.
    Bitmap->RemoveAlphaChannel(false);
    Bitmap->Changed();
    return true;
  }
  const bool full = *s++ != 0;
  TPWBitmap* a = Bitmap->AlphaChannel();
  if (a) {
    // The channel may also be left from an earlier image, so its size and format are checked apart
    // from those of the pixels.
    if (a->Width() != w || a->Height() != h || a->PixelFormat() != pw8g) {
      if (!a->Allocate(w, h, pw8g)) return false;
    }
    const int64_t arl = RowLen(w, 8);
    const size_t an = static_cast<size_t>(std::min<int64_t>(arl, a->RowLen()));
    for (int i = 0; i < h; ++i, s += arl)
      if (uint8_t* d = a->GetScanline(h - 1 - i)) std::memcpy(d, s, an);
    a->SetFull(full);
  }
  Bitmap->Changed();
  return true;
}

// Makes Into show a platform bitmap: sharing its rows when it has a defined pixel format,
// converting them into a copy otherwise.
void WrapPlatformBitmap(TBitmap* Bitmap, TPWBitmap& Into) {
  switch (Bitmap->PixelFormat()) {
    case pf1bit:
    case pf8bit:
    case pf24bit:
    case pf32bit:
      Into.EncapsulateTBitmap(Bitmap, false);
      break;
    default:
      Into.Assign(Bitmap);
      break;
  }
}

// A bitmap that is itself an alpha channel is stored as plain pixels, so it does not count as
// having a plane of its own.
bool HasAlphaPlane(TPWBaseBitmap* Bitmap) {
  auto* tb = dynamic_cast<TPWBitmap*>(Bitmap);
  return tb && !tb->IsAlpha() && tb->HasAlphaChannel();
}

}  // namespace

// ---------------------------------------------------------------- construction

TPWVirtualImageList::TPWVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fUseDisk(UseDisk), fDescriptor(Descriptor) {
  // Set before the stream is made, because AllocateStream takes its size from fSize. A failure
  // here does not throw: it is recorded by Fail, and Reserve tries again at the next add.
  fSize = fAllocationBlock;
  AllocateStream();
}

TPWVirtualImageList::~TPWVirtualImageList() {
  std::scoped_lock lock(fLock);
  // Lent bitmaps belong to the list, so pointers from GetBitmap end here whatever their use count.
  fBmpToRelease.clear();
  // Nothing can read the blocks any more: the mappings are dropped without writing them back.
  for (auto& r : fMemMap.fMapped) r.Access = static_cast<TPWDataAccess>(r.Access & ~pwdWrite);
  fToDiscardList.clear();
  fImageInfo.clear();
  fMemMap.DeAllocate();
}

// Size of a block: pixel rows, then the palette for pw8p, then one flag byte and the alpha rows.
// For 5 x 4 at 24 bits with alpha this is 4 * 16 + 1 + 4 * 8 = 97 bytes; for 5 x 4 pw8p at 8 bits
// without alpha it is 4 * 8 + 768 = 800. Zero means that no block can be made, and callers refuse
// the image.
int64_t TPWVirtualImageList::BlockSize(int Width, int Height, int BitCount,
                                       TPWPixelFormat PixelFormat, bool HasAlpha) {
  if (Width <= 0 || Height <= 0 || BitCount <= 0) return 0;
  // Absurd sizes and bit counts would overflow 64 bits: they have no block (0).
  int64_t l = 0;
  if (__builtin_mul_overflow(int64_t(Height), RowLen(Width, BitCount), &l)) return 0;
  if (PixelFormat == pw8p && __builtin_add_overflow(l, kPaletteBytes, &l)) return 0;
  // The alpha term itself stays near 2^62 at the largest int sizes, so just the addition needs the
  // overflow check.
  if (HasAlpha && __builtin_add_overflow(l, Height * RowLen(Width, 8) + 1, &l)) return 0;
  return l;
}

// Successful calls leave the text in place, so it tells something only after a call that has
// reported failure.
void TPWVirtualImageList::Fail(const std::string& Reason) {
  fLastError = Reason;
  PWDebugLog("TPWVirtualImageList", Reason);
}

// ---------------------------------------------------------------- backing stream

bool TPWVirtualImageList::AllocateStream() {
  // A new stream holds nothing the entries stored before.
  fToDiscardList.clear();
  fImagesInMemory = 0;
  // Entries stay in the list, but ReadableBlock refuses them until CopyFromPWBitmap writes new
  // content and sets Stored again.
  for (auto& e : fImageInfo) {
    e->Mapped = nullptr;
    e->Stored = false;
  }
  if (fMemMap.AllocateFile(fSize, fDescriptor, fUseDisk)) return true;
  Fail(fMemMap.LastError().empty() ? std::string("Unable to create the image store")
                                   : fMemMap.LastError());
  return false;
}

// Brings the stream to NewSize and keeps the old fSize if that fails. Mappings are released on the
// way, so a pointer from GetImageBits, GetImagePalette or GetAlphaBits does not outlive an add
// that has to grow the stream.
bool TPWVirtualImageList::GrowStream(int64_t NewSize) {
  const int64_t old = fSize;
  // Set ahead of the attempt because AllocateStream creates the stream with fSize bytes.
  fSize = NewSize;
  // The free list starts anew with each growth, even one that then fails. Indexes into it from
  // before this call mean nothing afterwards.
  fFreeBlocks.clear();
  if (!fMemMap.IsAllocated()) {
    if (AllocateStream()) return true;
    fSize = old;
    return false;
  }
  ReleaseAllMappings();
  if (SetStreamSize(NewSize, "grow")) return true;
  fSize = old;
  return false;
}

// Change is just the verb for the error text. fSize is left alone, so the caller has to keep it in
// step with the result.
bool TPWVirtualImageList::SetStreamSize(int64_t NewSize, const char* Change) {
  try {
    fMemMap.Stream()->SetSize(NewSize);
    return true;
  } catch (...) {
    Fail(std::string("Unable to ") + Change + " the image store to " + std::to_string(NewSize) +
         " bytes: " + ExceptionMessageOf(std::current_exception()));
    return false;
  }
}

void TPWVirtualImageList::ResetStore() {
  ReleaseAllMappings();
  // The store goes back to one allocation step, which is the current one: it keeps the value
  // Reserve may have raised it to for a large image.
  fSize = fAllocationBlock;
  fInsPos = 0;
  fFreeBlocks.clear();
  if (!fMemMap.IsAllocated()) return;
  try {
    fMemMap.Stream()->SetSize(fSize);
  } catch (const std::exception& e) {
    Fail(std::string("Unable to resize the image store: ") + Reason(e));
  }
}

// ---------------------------------------------------------------- blocks

bool TPWVirtualImageList::Reserve(TPWVirtualImage* e, int64_t L, TReservation& R) {
  R = TReservation{};
  if (!fMemMap.IsAllocated() && !AllocateStream()) return false;
  // Neighbours in the list that touch become one record.
  for (size_t i = 0; i + 1 < fFreeBlocks.size();) {
    // The list is in the order of freeing, not of position. {100, 50} followed by {150, 30}
    // becomes {100, 80}, while the same two in reverse order stay apart. The index does not
    // advance after a merge, so the grown record can also take in the next one.
    if (fFreeBlocks[i].Position + fFreeBlocks[i].Size == fFreeBlocks[i + 1].Position) {
      fFreeBlocks[i].Size += fFreeBlocks[i + 1].Size;
      fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
    TPWFreeBlock& f = fFreeBlocks[i];
    if (f.Size < L) continue;
    e->Position = f.Position;
    R.Index = i;
    // Copied before the record is erased or cut, as Unreserve needs its former position and size.
    R.Old = f;
    R.Removed = f.Size == L;
    if (f.Size == L) {
      fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // The block takes the front of the range and the rest stays free: from {1000, 500} a block
      // of 200 gets position 1000 and leaves {1200, 300}.
      f.Position += L;
      f.Size -= L;
    }
    return true;
  }
  const int64_t oldStep = fAllocationBlock, oldLast = fLastVImageSize;
  if (L > fAllocationBlock) {
    if (L > kInt64Max - fLastVImageSize) {
      Fail("Image too large for the image store");
      return false;
    }
    // The step must hold at least L, so that a single growth is enough. With a step of 1000, a
    // last size of 300 and L = 1200 it becomes 1500, which leaves room beyond this image.
    fAllocationBlock = L + fLastVImageSize;
  }
  fLastVImageSize = L;
  // Tested by subtraction, because the sums used below would overflow before they could be
  // compared.
  if (fInsPos > kInt64Max - L || fSize > kInt64Max - fAllocationBlock) {
    fAllocationBlock = oldStep;
    fLastVImageSize = oldLast;
    Fail("Image too large for the image store");
    return false;
  }
  if (fInsPos + L > fSize && !GrowStream(fSize + fAllocationBlock)) {
    fAllocationBlock = oldStep;
    fLastVImageSize = oldLast;
    return false;
  }
  e->Position = fInsPos;
  R.Appended = true;
  R.InsPos = fInsPos;
  fInsPos += L;
  return true;
}

// Takes back the latest Reserve. It has to run before any other change to the free list, since
// R.Index names a place in it. A grown stream and a raised allocation step are kept.
void TPWVirtualImageList::Unreserve(const TReservation& R) {
  if (R.Appended) {
    fInsPos = R.InsPos;
  } else if (R.Removed) {
    // An exactly fitting range was erased, so it is inserted again at its old place; the index is
    // capped in case the list has become shorter.
    fFreeBlocks.insert(fFreeBlocks.begin() +
                           static_cast<std::ptrdiff_t>(std::min(R.Index, fFreeBlocks.size())),
                       R.Old);
  } else if (R.Index < fFreeBlocks.size()) {
    fFreeBlocks[R.Index] = R.Old;
  }
}

// Ranges are just appended here; joining them is left to Reserve. A range must be given once, or
// two later images could receive the same bytes.
void TPWVirtualImageList::FreeRange(int64_t Position, int64_t Size) {
  if (Size <= 0) return;
  fFreeBlocks.push_back(TPWFreeBlock{Position, Size});
}

TPWVirtualImage* TPWVirtualImageList::NewEntry(int Width, int Height, int Bitcount,
                                               TPWPixelFormat PixelFormat, bool HasAlpha,
                                               bool MapNow) {
  const int64_t l = BlockSize(Width, Height, Bitcount, PixelFormat, HasAlpha);
  if (l <= 0) {
    Fail("Invalid image size");
    return nullptr;
  }
  auto e = std::make_unique<TPWVirtualImage>();
  TReservation r;
  if (!Reserve(e.get(), l, r)) return nullptr;
  e->Size = l;
  e->HasAlpha = HasAlpha;
  e->Access = pwdWrite;
  e->Width = Width;
  e->Height = Height;
  e->BitCount = Bitcount;
  e->PixelFormat = PixelFormat;
  // Set before any pixel is written. The callers that have a bitmap fill the block next; for
  // AddBlankImage the content is whatever the stream holds there.
  e->Stored = true;
  if (MapNow && !MapEntry(e.get(), pwdWrite)) {
    // The entry is refused, so that no later block is placed over a range it would still name;
    // its range is given back.
    Unreserve(r);
    return nullptr;
  }
  // Entries live on the heap, so the returned pointer stays valid while the vector grows and until
  // the entry is removed.
  fImageInfo.push_back(std::move(e));
  return fImageInfo.back().get();
}

// ---------------------------------------------------------------- mapping

bool TPWVirtualImageList::MapEntry(TPWVirtualImage* e, TPWDataAccess Access) {
  // A mapping has one kind of access. Asking to read a block that is mapped for writing first
  // releases it, which writes it back, and then maps it again.
  if (e->Mapped && e->Access != Access) UnMapEntry(e);
  if (e->Mapped) {
    auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), e);
    // The front of the list is the next to be released. Using A in [A, B, C] gives [B, C, A].
    if (it != fToDiscardList.end()) std::rotate(it, it + 1, fToDiscardList.end());
    return true;
  }
  e->Access = Access;
  if (!fMemMap.IsAllocated()) return false;
  // The test runs before the new block is mapped, so one more than the limit can be mapped: with a
  // limit of 2 and 3 mapped, one goes and the new one makes 3 again. With a limit of 0 the block
  // in use still stays mapped.
  while (fImagesInMemory > fMaxImagesInMemory && !fToDiscardList.empty())
    UnMapEntry(fToDiscardList.front());
  for (;;) {
    uint8_t* buf = nullptr;
    bool retry = false;
    try {
      buf = fMemMap.Map(e->Position, e->Size, Access);
    } catch (const EStreamError& ex) {
      Fail(std::string("Unable to read the image store: ") + Reason(ex));
    } catch (const std::exception& ex) {
      Fail(Reason(ex));
      retry = true;  // no memory: releasing another mapping may help
    }
    if (buf) {
      e->Mapped = buf;
      fToDiscardList.push_back(e);
      ++fImagesInMemory;
      return true;
    }
    if (!retry || fToDiscardList.empty()) return false;
    // Each retry takes one entry off the list, so the loop ends at the latest when the list is
    // empty. e itself is not in the list yet and cannot be chosen.
    UnMapEntry(fToDiscardList.front());
  }
}

void TPWVirtualImageList::UnMapEntry(TPWVirtualImage* e) {
  if (!e->Mapped) return;
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), e);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  uint8_t* buf = e->Mapped;
  // Cleared before the write-back, so the entry is already consistent as unmapped if UnMap throws.
  e->Mapped = nullptr;
  try {
    fMemMap.UnMap(buf);  // writes back when mapped with write access
  } catch (const std::exception& ex) {
    // The stream no longer holds what the entry describes, so later reads are refused until the
    // block is written anew.
    e->Stored = false;
    Fail(std::string("Unable to write the image store: ") + Reason(ex));
  }
}

// Releases a mapping without writing it back, by taking the write bit from its record first. For
// blocks whose content is no longer wanted.
void TPWVirtualImageList::DropMapping(TPWVirtualImage* e) {
  if (!e->Mapped) return;
  for (auto& r : fMemMap.fMapped)
    if (r.Buffer == e->Mapped) r.Access = static_cast<TPWDataAccess>(r.Access & ~pwdWrite);
  UnMapEntry(e);
}

void TPWVirtualImageList::ReleaseAllMappings() {
  while (!fToDiscardList.empty()) UnMapEntry(fToDiscardList.front());
}

// Start of the block for reading, or null when the entry has no valid content or cannot be mapped.
// Use the pointer before the next call that may map, grow or delete.
uint8_t* TPWVirtualImageList::ReadableBlock(TPWVirtualImage* e) {
  if (!e || !e->Stored) return nullptr;
  if (!MapEntry(e, pwdRead)) return nullptr;
  // Releasing an earlier write mapping may have failed to store the block.
  return e->Stored ? e->Mapped : nullptr;
}

TPWVirtualImageList::TLoan* TPWVirtualImageList::LoanOf(TPWVirtualImage* e) const {
  for (auto& l : fBmpToRelease)
    if (l->Image == e) return l.get();
  return nullptr;
}

TPWVirtualImageList::TLoan* TPWVirtualImageList::LoanOf(const TPWBitmap* b) const {
  for (auto& l : fBmpToRelease)
    if (l->Bitmap.get() == b) return l.get();
  return nullptr;
}

// The readers ask here first, because a lent bitmap may hold edits that have not reached the
// block. The InUse flag spares the search for entries that are not lent.
TPWBitmap* TPWVirtualImageList::Lent(TPWVirtualImage* e) const {
  if (!e || !e->InUse) return nullptr;
  TLoan* l = LoanOf(e);
  return l ? l->Bitmap.get() : nullptr;
}

// ---------------------------------------------------------------- adding

TPWVirtualImage* TPWVirtualImageList::AddBlankImage(int Width, int Height, int Bitcount,
                                                    TPWPixelFormat PixelFormat, bool HasAlpha,
                                                    bool MapNow) {
  std::scoped_lock lock(fLock);
  return NewEntry(Width, Height, Bitcount, PixelFormat, HasAlpha, MapNow);
}

TPWVirtualImage* TPWVirtualImageList::AddPWBitmap(TPWBaseBitmap* Bitmap) {
  std::scoped_lock lock(fLock);
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    Fail("Empty bitmap");
    return nullptr;
  }
  TPWVirtualImage* e = NewEntry(Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(),
                                Bitmap->PixelFormat(), HasAlphaPlane(Bitmap), true);
  // The pixels go straight into the mapping and reach the stream when the mapping is released with
  // its write access.
  if (e) ComposeBlock(e, Bitmap, e->Mapped);
  return e;
}

TPWVirtualImage* TPWVirtualImageList::AddPWBitmapNoMap(TPWBaseBitmap* Bitmap) {
  std::scoped_lock lock(fLock);
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    Fail("Empty bitmap");
    return nullptr;
  }
  // Without a mapping the add takes no place among the mapped blocks and releases none of them;
  // the block is written to the stream at once.
  TPWVirtualImage* e = NewEntry(Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(),
                                Bitmap->PixelFormat(), HasAlphaPlane(Bitmap), false);
  if (!e) return nullptr;
  bool ok = false;
  try {
    if (RowsStayInPlace(Bitmap))
      WriteBlockFromRows(e, Bitmap);
    else
      WriteComposedBlock(e, Bitmap);
    ok = true;
  } catch (const std::exception& ex) {
    Fail(std::string("Unable to write the image store: ") + Reason(ex));
  }
  // Swapped with an empty vector because clearing alone would keep the memory.
  if (fScratch.size() > kKeepScratch) std::vector<uint8_t>().swap(fScratch);
  if (fSlices.capacity() > kKeepSlices) std::vector<TStreamSlice>().swap(fSlices);
  if (ok) return e;
  // The range returns to the free list; if this was the sole entry, the whole store is reset.
  RemoveEntry(e);
  return nullptr;
}

void TPWVirtualImageList::WriteComposedBlock(TPWVirtualImage* e, TPWBaseBitmap* Bitmap) {
  fScratch.resize(static_cast<size_t>(e->Size));
  ComposeBlock(e, Bitmap, fScratch.data());
  const TStreamSlice whole{fScratch.data(), e->Size};
  fMemMap.Stream()->WriteSlicesAt(e->Position, &whole, 1);
}

void TPWVirtualImageList::WriteBlockFromRows(TPWVirtualImage* e, TPWBaseBitmap* Bitmap) {
  // The rows go to the stream from where the bitmap keeps them, bottom row first: one copy,
  // the system's. Only the row padding, missing rows and the short tail are composed here.
  const int h = e->Height;
  const int64_t rl = RowLen(e->Width, e->BitCount);
  // The length taken from each source row. Anything up to rl is filled from the zeros in the
  // scratch buffer.
  const int64_t n = std::clamp<int64_t>(Bitmap->RowLen(), 0, rl);
  // What is left of the block after the rows: palette, alpha flag and alpha rows. For 5 x 4 at 24
  // bits with alpha it is 97 - 4 * 16 = 33 bytes.
  const int64_t tail = e->Size - h * rl;
  // One zero row, then the tail. The buffer must have its final size before slices are made, as
  // they point into it.
  fScratch.resize(static_cast<size_t>(rl + tail));
  std::memset(fScratch.data(), 0, static_cast<size_t>(rl));
  ComposeTail(e, Bitmap, fScratch.data() + rl);
  fSlices.clear();
  fSlices.reserve(static_cast<size_t>(h) + 1);
  for (int i = 0; i < h; ++i) {
    const uint8_t* s = n > 0 ? Bitmap->GetScanline(h - 1 - i) : nullptr;
    if (!s) {
      // The same zero row serves each missing row, so it has to stay untouched until the write is
      // done.
      fSlices.push_back({fScratch.data(), rl});
      continue;
    }
    fSlices.push_back({s, n});
    if (n < rl) fSlices.push_back({fScratch.data(), rl - n});
  }
  // Together the slices cover exactly e->Size bytes: rl for each row and then the tail, which is 0
  // bytes long when there is neither palette nor alpha.
  fSlices.push_back({fScratch.data() + rl, tail});
  fMemMap.Stream()->WriteSlicesAt(e->Position, fSlices.data(), fSlices.size());
}

TPWVirtualImage* TPWVirtualImageList::AddBitmap(TBitmap* Bitmap) {
  std::scoped_lock lock(fLock);
  if (!Bitmap || Bitmap->Empty()) {
    Fail("Empty bitmap");
    return nullptr;
  }
  TPWBitmap tmp;
  WrapPlatformBitmap(Bitmap, tmp);
  // Takes fLock again on the same thread, so fLock has to be a recursive mutex. Other methods here
  // nest in the same way.
  return AddPWBitmap(&tmp);
}

TPWVirtualImage* TPWVirtualImageList::AddBitmapRect(TBitmap* Bitmap, int xsrc, int ysrc,
                                                    int dxsrc, int dysrc) {
  std::scoped_lock lock(fLock);
  if (!Bitmap || Bitmap->Empty()) {
    Fail("Empty bitmap");
    return nullptr;
  }
  TPWBitmap whole;
  WrapPlatformBitmap(Bitmap, whole);
  const int x0 = std::max(0, xsrc), y0 = std::max(0, ysrc);
  // The right edge comes from the original xsrc, not from the clipped x0: xsrc = -3 with dxsrc =
  // 10 gives columns 0 to 6. The sum is formed in 64 bits so that large arguments cannot wrap.
  const int64_t x1 = std::min<int64_t>(whole.Width(), static_cast<int64_t>(xsrc) + dxsrc);
  const int64_t y1 = std::min<int64_t>(whole.Height(), static_cast<int64_t>(ysrc) + dysrc);
  if (dxsrc <= 0 || dysrc <= 0 || x1 <= x0 || y1 <= y0) {
    Fail("Empty rectangle");
    return nullptr;
  }
  TPWBitmap part;
  part.SetLocation(pwMemory);
  if (!part.AssignRect(&whole, x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0))) {
    Fail("Out of memory");
    return nullptr;
  }
  return AddPWBitmap(&part);
}

// ---------------------------------------------------------------- reading

TPWBitmap* TPWVirtualImageList::GetBitmap(TPWVirtualImage* Image) {
  std::scoped_lock lock(fLock);
  if (!Image) return nullptr;
  // A second borrower gets the same object, so its edits are seen by the others who hold it.
  if (TLoan* l = Image->InUse ? LoanOf(Image) : nullptr) {
    ++l->UseCount;
    return l->Bitmap.get();
  }
  const uint8_t* p = ReadableBlock(Image);
  if (!p) return nullptr;
  auto loan = std::make_unique<TLoan>();
  loan->Image = Image;
  loan->Bitmap = std::make_unique<TPWBitmap>();
  loan->Bitmap->SetLocation(pwMemory);
  PWLinkBitmapToIO(loan->Bitmap.get());  // a lent image has parameters like any loaded one
  loan->UseCount = 1;
  if (!FillFromBlock(Image, p, loan->Bitmap.get())) {
    Fail("Out of memory");
    return nullptr;
  }
  loan->Bitmap->SetModified(false);
  // Set just before the loan joins the list, so the failure exits above leave the entry unlent and
  // the new bitmap is freed by its owner.
  Image->InUse = true;
  fBmpToRelease.push_back(std::move(loan));
  return fBmpToRelease.back()->Bitmap.get();
}

// Gives back one use. A pointer that is not on loan is ignored. The bitmap is destroyed when its
// count reaches 0, so the caller must not touch it afterwards.
void TPWVirtualImageList::ReleaseBitmap(TPWBitmap* Bitmap, bool Changed) {
  std::scoped_lock lock(fLock);
  TLoan* l = Bitmap ? LoanOf(Bitmap) : nullptr;
  if (!l) return;
  // Edits may have been made in the platform bitmap, so they are fetched before the content is
  // copied to the block.
  if (Bitmap->Location() == pwTBitmap) Bitmap->UpdateFromTBitmap();
  if (l->UseCount > 0) --l->UseCount;
  // Stored at once even if others still hold the bitmap. This may move the block, but the entry
  // pointer stays the same.
  if (Changed) CopyFromPWBitmap(l->Image, Bitmap);
  if (l->UseCount > 0) return;
  l->Image->InUse = false;
  auto it = std::find_if(fBmpToRelease.begin(), fBmpToRelease.end(),
                         [l](const std::unique_ptr<TLoan>& x) { return x.get() == l; });
  fBmpToRelease.erase(it);
}

void TPWVirtualImageList::ReleaseBitmapByImage(TPWVirtualImage* Image, bool Changed) {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* b = Lent(Image)) ReleaseBitmap(b, Changed);
}

bool TPWVirtualImageList::CopyToPWBitmap(TPWVirtualImage* Image, TPWBitmap* Bitmap) {
  std::scoped_lock lock(fLock);
  if (!Image || !Bitmap) return false;
  if (TPWBitmap* lent = Lent(Image)) {
    // Copying the lent bitmap onto itself is skipped; it already is the current content.
    if (lent != Bitmap) Bitmap->AssignEx(lent, false);
    return true;
  }
  const uint8_t* p = ReadableBlock(Image);
  return p && FillFromBlock(Image, p, Bitmap);
}

// Direct access to the pixels without a copy. A lent image answers with its own memory and origin,
// and with null if it is not kept in pwMemory; otherwise the rows are those of the block, each
// RowLen bytes long.
uint8_t* TPWVirtualImageList::GetImageBits(TPWVirtualImage* Image, TPWBitmapOrigin& Origin) {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) {
    Origin = lent->Origin();
    return lent->Location() == pwMemory ? static_cast<uint8_t*>(lent->Memory()) : nullptr;
  }
  Origin = pwboBOTTOMLEFT;
  return ReadableBlock(Image);
}

uint8_t* TPWVirtualImageList::GetImagePalette(TPWVirtualImage* Image) {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) {
    // Callers get a bare pointer without a count, so a palette of fewer than 256 entries is
    // refused.
    return lent->PixelFormat() == pw8p && lent->GetPaletteLen() >= 256
               ? reinterpret_cast<uint8_t*>(lent->GetPaletteBuffer())
               : nullptr;
  }
  if (!Image || Image->PixelFormat != pw8p) return nullptr;
  uint8_t* p = ReadableBlock(Image);
  return p ? p + Image->Height * RowLen(Image->Width, Image->BitCount) : nullptr;
}

// Null stands both for no alpha and for a stored block flagged as fully opaque, so callers need no
// separate test for either.
uint8_t* TPWVirtualImageList::GetAlphaBits(TPWVirtualImage* Image, TPWBitmapOrigin& Origin) {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) {
    TPWBitmap* a = lent->AlphaChannelOpt();
    if (!a || a->Location() != pwMemory) return nullptr;
    Origin = a->Origin();
    return static_cast<uint8_t*>(a->Memory());
  }
  if (!Image || !Image->HasAlpha) return nullptr;
  uint8_t* p = ReadableBlock(Image);
  if (!p) return nullptr;
  // Steps over the rows and palette to the flag byte. In a 5 x 4 pw8p block at 8 bits the flag is
  // at 4 * 8 + 768 = 800 and the alpha rows start at 801.
  int64_t off = Image->Height * RowLen(Image->Width, Image->BitCount);
  if (Image->PixelFormat == pw8p) off += kPaletteBytes;
  if (p[off] != 0) return nullptr;  // fully opaque
  Origin = pwboBOTTOMLEFT;
  return p + off + 1;
}

// While an image is lent its size is that of the bitmap, which may have been changed and not yet
// stored. The height, bit count and format getters follow the same rule.
int TPWVirtualImageList::GetImageWidth(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) return lent->Width();
  return Image ? Image->Width : 0;
}

int TPWVirtualImageList::GetImageHeight(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) return lent->Height();
  return Image ? Image->Height : 0;
}

int TPWVirtualImageList::GetImageBitCount(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) return lent->BitCount();
  return Image ? Image->BitCount : 0;
}

TPWPixelFormat TPWVirtualImageList::GetImagePixelFormat(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  if (TPWBitmap* lent = Lent(Image)) return lent->PixelFormat();
  return Image ? Image->PixelFormat : pwNull;
}

int TPWVirtualImageList::GetImageCount() const {
  std::scoped_lock lock(fLock);
  return static_cast<int>(fImageInfo.size());
}

// The pointer is compared and not followed, so one that is not in the list gives -1.
int TPWVirtualImageList::FindImageIndex(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  if (!Image) return -1;
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i].get() == Image) return static_cast<int>(i);
  return -1;
}

// Indexes follow the list order: removing an entry moves those behind it down by one.
TPWVirtualImage* TPWVirtualImageList::GetImageFromIndex(int Index) const {
  std::scoped_lock lock(fLock);
  if (Index < 0 || Index >= static_cast<int>(fImageInfo.size())) return nullptr;
  return fImageInfo[static_cast<size_t>(Index)].get();
}

// The position is not fixed for life: storing a bitmap of another geometry moves the entry to a
// new block.
int64_t TPWVirtualImageList::GetImageFilePos(TPWVirtualImage* Image) const {
  std::scoped_lock lock(fLock);
  return Image ? Image->Position : -1;
}

void TPWVirtualImageList::SetImageIdentifier(TPWVirtualImage* Image, const std::string& Text) {
  std::scoped_lock lock(fLock);
  if (Image) Image->Identifier = Text.empty() ? 0 : HashText(Text);
}

TPWVirtualImage* TPWVirtualImageList::GetImageByIdentifier(const std::string& Text) const {
  std::scoped_lock lock(fLock);
  if (Text.empty()) return nullptr;
  const uint32_t h = HashText(Text);
  // Just the hashes are compared. If several entries share one, the earliest in the list is
  // returned.
  for (auto& e : fImageInfo)
    if (e->Identifier == h) return e.get();
  return nullptr;
}

// ---------------------------------------------------------------- changing

bool TPWVirtualImageList::CopyFromPWBitmap(TPWVirtualImage* Image, TPWBitmap* Bitmap) {
  std::scoped_lock lock(fLock);
  if (!Image || !Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return false;
  const int w = Bitmap->Width(), h = Bitmap->Height(), b = Bitmap->BitCount();
  const TPWPixelFormat f = Bitmap->PixelFormat();
  const bool alpha = HasAlphaPlane(Bitmap);
  const int64_t l = BlockSize(w, h, b, f, alpha);
  if (l <= 0) return false;
  // The size is compared as well because two 8-bit formats can differ by the palette: 5 x 4 takes
  // 800 bytes as pw8p but 32 without one.
  if (w == Image->Width && h == Image->Height && b == Image->BitCount &&
      alpha == Image->HasAlpha && l == Image->Size) {
    if (!MapEntry(Image, pwdReadWrite)) return false;
    Image->PixelFormat = f;
  } else {
    // Another geometry: a new block first, so that a failure leaves the entry as it was; the old
    // block then joins the free list.
    TPWVirtualImage moved;
    TReservation r;
    if (!Reserve(&moved, l, r)) return false;
    moved.Size = l;
    if (!MapEntry(&moved, pwdWrite)) {
      Unreserve(r);
      return false;
    }
    // The old content is about to be replaced, so writing it back would be wasted work.
    DropMapping(Image);
    const int64_t oldPos = Image->Position, oldSize = Image->Size;
    // The new mapping now belongs to Image.
    std::replace(fToDiscardList.begin(), fToDiscardList.end(), &moved, Image);
    Image->Mapped = moved.Mapped;
    Image->Access = pwdWrite;
    Image->Position = moved.Position;
    Image->Size = l;
    Image->Width = w;
    Image->Height = h;
    Image->BitCount = b;
    Image->PixelFormat = f;
    Image->HasAlpha = alpha;
    FreeRange(oldPos, oldSize);
  }
  ComposeBlock(Image, Bitmap, Image->Mapped);
  // Also brings back an entry whose block was lost through a failed write or a new stream.
  Image->Stored = true;
  return true;
}

void TPWVirtualImageList::RemoveEntry(TPWVirtualImage* e) {
  // Searched from the newest: a strip empties its store newest first, so each entry is found at
  // once and its slot goes without moving the others.
  auto rit = std::find_if(fImageInfo.rbegin(), fImageInfo.rend(),
                          [e](const std::unique_ptr<TPWVirtualImage>& x) { return x.get() == e; });
  if (rit == fImageInfo.rend()) return;
  // The base of a reverse iterator lies one element behind the one it shows, hence the step before
  // converting.
  const auto it = std::next(rit).base();
  // A lent bitmap is destroyed with its entry, whatever its use count, so borrowers must be done
  // before the image is deleted.
  fBmpToRelease.erase(std::remove_if(fBmpToRelease.begin(), fBmpToRelease.end(),
                                     [e](const std::unique_ptr<TLoan>& l) { return l->Image == e; }),
                      fBmpToRelease.end());
  // The range is free from now on, so its content need not be written back.
  DropMapping(e);
  // Reads the entry, so it has to come before the erase that destroys it.
  FreeRange(e->Position, e->Size);
  fImageInfo.erase(it);
  if (fImageInfo.empty()) ResetStore();
}

void TPWVirtualImageList::Delete(TPWVirtualImage* Image) {
  std::scoped_lock lock(fLock);
  if (Image) RemoveEntry(Image);
}

// Grows the stream ahead of a series of adds. Just pixel rows are counted, not palettes or alpha,
// so this is an estimate: ten images of 100 x 100 at 24 bits add 10 * 100 * 300 = 300000 bytes.
// Nothing is reserved, and mappings are released by the growth.
bool TPWVirtualImageList::PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount) {
  std::scoped_lock lock(fLock);
  if (Width <= 0 || Height <= 0 || Bitcount <= 0 || ImageCount <= 0) return false;
  int64_t one = 0;
  // Dividing the remaining range by ImageCount checks the later product and sum without computing
  // them.
  if (__builtin_mul_overflow(int64_t(Height), RowLen(Width, Bitcount), &one) ||
      one > (kInt64Max - fSize) / ImageCount) {
    Fail("Image too large for the image store");
    return false;
  }
  return GrowStream(fSize + one * ImageCount);
}

bool TPWVirtualImageList::ReleaseUnusedEnd() {
  std::scoped_lock lock(fLock);
  // Having nothing to cut counts as success. An empty list is left alone, as ResetStore has
  // already brought it to one allocation step.
  if (!fMemMap.IsAllocated() || fImageInfo.empty() || fInsPos >= fSize) return true;
  // Mapped blocks and freed ranges all lie before fInsPos: nothing needs releasing first.
  if (!SetStreamSize(fInsPos, "shrink")) return false;
  // Changed after the stream has really shrunk. From here fInsPos equals fSize, so the next block
  // that finds no free range grows the stream again.
  fSize = fInsPos;
  return true;
}

int TPWVirtualImageList::MaxImagesInMemory() const {
  std::scoped_lock lock(fLock);
  return fMaxImagesInMemory;
}

void TPWVirtualImageList::SetMaxImagesInMemory(int Value) {
  std::scoped_lock lock(fLock);
  // Takes effect when MapEntry next has to map a block; nothing is released here. Negative values
  // count as 0.
  fMaxImagesInMemory = std::max(0, Value);
}

// ---------------------------------------------------------------- inspection

int64_t TPWVirtualImageList::StreamSize() const {
  std::scoped_lock lock(fLock);
  return fSize;
}

int64_t TPWVirtualImageList::InsPos() const {
  std::scoped_lock lock(fLock);
  return fInsPos;
}

int64_t TPWVirtualImageList::AllocationBlock() const {
  std::scoped_lock lock(fLock);
  return fAllocationBlock;
}

// Counts mapped blocks, not lent bitmaps, which have memory of their own.
int TPWVirtualImageList::ImagesInMemory() const {
  std::scoped_lock lock(fLock);
  return fImagesInMemory;
}

// A copy taken under the lock, in the order of freeing; touching ranges may still be separate
// until the next Reserve joins them.
std::vector<TPWFreeBlock> TPWVirtualImageList::FreeBlocks() const {
  std::scoped_lock lock(fLock);
  return fFreeBlocks;
}

bool TPWVirtualImageList::HasStream() const {
  std::scoped_lock lock(fLock);
  return fMemMap.IsAllocated();
}

std::string TPWVirtualImageList::FileName() const {
  std::scoped_lock lock(fLock);
  return fMemMap.FileName();
}

std::string TPWVirtualImageList::LastError() const {
  std::scoped_lock lock(fLock);
  return fLastError;
}
