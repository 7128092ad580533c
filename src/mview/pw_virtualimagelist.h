/// \file
/// TPWVirtualImageList: the paged image store of the thumbnail strip. Every stored image is one
/// contiguous block of raw rows in a growing backing stream (an unlinked temporary file, or a
/// memory stream); only a bounded number of blocks is mapped (copied into memory) at a time, the
/// least recently used being written back and released first.
///
/// Block layout (rows padded to 4 bytes; RowLen(W, B) = ((W * B + 31) / 32) * 4):
/// - Height * RowLen(Width, BitCount) bytes: pixel rows, bottom row first;
/// - 768 bytes: palette (256 x 3 bytes), only for pw8p;
/// - 1 byte: alpha Full flag (nonzero: fully opaque), only with alpha;
/// - Height * RowLen(Width, 8) bytes: alpha rows, bottom row first, only with alpha.
///
/// Threads: every public operation holds the store's re-entrant lock for its whole duration, so
/// one store may be shared between the user-interface thread and loader threads. Pointers handed
/// out by GetImageBits, GetImagePalette and GetAlphaBits stay valid only until the next operation
/// on the same store: use them at once, on the same thread. Handles are valid from the add that
/// returned them until Delete.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_filebuffer.h"
#include "platform/pw_stream.h"

class TBitmap;

/// One stored image; callers hold a pointer to it as the image's handle and read it only through
/// the store (the fields are the store's bookkeeping, visible for inspection).
struct TPWVirtualImage {
  int64_t Position = 0;            ///< offset of the block in the backing stream
  int64_t Size = 0;                ///< block length in bytes
  uint8_t* Mapped = nullptr;       ///< memory copy of the block while mapped
  bool InUse = false;              ///< a bitmap made from this entry is lent out
  bool HasAlpha = false;           ///< the block holds an alpha plane
  TPWDataAccess Access = pwdWrite; ///< access of the current mapping
  int Width = 0;                   ///< width in pixels
  int Height = 0;                  ///< height in pixels
  int BitCount = 0;                ///< bits per pixel of the stored rows
  TPWPixelFormat PixelFormat = pwNull; ///< pixel format of the stored rows
  uint32_t Identifier = 0;         ///< hash of the text key of SetImageIdentifier, 0 when none
  /// False when the block's content is not (or no longer) in the stream: it was never written,
  /// or writing it back failed. Such an entry hands out no pixels.
  bool Stored = false;
};

/// A freed range of the backing stream, available to the next reservation of a fitting block.
struct TPWFreeBlock {
  int64_t Position = 0;  ///< offset of the range in the backing stream
  int64_t Size = 0;      ///< length of the range in bytes
};

/// The paged image store: keeps many images in one backing stream and maps only a bounded
/// number of them into memory at a time (see the file comment for the block layout).
///
/// Failures: the adds return none, the reads none or false, and LastError() keeps the reason;
/// nothing raises. Thread rules: any thread may use the store, each operation holding its lock
/// (pointers to pixels stay valid only until the next operation on the store).
class TPWVirtualImageList {
public:
  static constexpr uint32_t DefaultAllocationBlock = 262144;  ///< initial stream size and growth step
  static constexpr int DefaultMaxImagesInMemory = 10;         ///< initial mapping budget

  /// Creates an empty store. Descriptor prefixes the temporary file's name ("ILIST", "ICACHE");
  /// UseDisk picks a temporary file (created exclusively in the temporary folder and removed from
  /// it at once, so nothing survives the process) or a memory stream. The stream starts at
  /// 262,144 bytes. When it cannot be created the store still exists: LastError() tells why,
  /// every add returns none, and each later add tries again.
  TPWVirtualImageList(const std::string& Descriptor, bool UseDisk);
  /// Frees every entry and lent bitmap and the stream (the temporary file goes with it).
  ~TPWVirtualImageList();
  TPWVirtualImageList(const TPWVirtualImageList&) = delete;
  TPWVirtualImageList& operator=(const TPWVirtualImageList&) = delete;

  /// Block length of an image of that geometry (64-bit).
  static int64_t BlockSize(int Width, int Height, int BitCount, TPWPixelFormat PixelFormat,
                           bool HasAlpha);

  // --- adding (each returns the new handle, or none; LastError() then holds the reason) ---

  /// Reserves a block (first fit among freed ranges, else appended, growing the stream) and lists
  /// the entry. With MapNow the block is mapped at once for writing (content zero); without it the
  /// content is undefined. None for a non-positive size or bit count, when the stream cannot be
  /// created or grown, or when MapNow's mapping fails (the range is then given back).
  TPWVirtualImage* AddBlankImage(int Width, int Height, int Bitcount, TPWPixelFormat PixelFormat,
                                 bool HasAlpha, bool MapNow);
  /// Stores a copy of Bitmap through a mapping (it then takes a place in the mapping budget).
  /// HasAlpha: Bitmap is a TPWBitmap with an alpha channel. None for an empty bitmap or as above.
  TPWVirtualImage* AddPWBitmap(TPWBaseBitmap* Bitmap);
  /// Stores a copy of Bitmap written straight into the stream: the entry is not mapped and uses no
  /// mapping budget. None also when the write fails (disk full); the range is then given back.
  TPWVirtualImage* AddPWBitmapNoMap(TPWBaseBitmap* Bitmap);
  /// Stores a copy of a platform bitmap (through a temporary TPWBitmap) as AddPWBitmap does.
  TPWVirtualImage* AddBitmap(TBitmap* Bitmap);
  /// Stores the rectangle (xsrc, ysrc, dxsrc x dysrc) of a platform bitmap, clipped to it; none
  /// when nothing of it lies inside.
  TPWVirtualImage* AddBitmapRect(TBitmap* Bitmap, int xsrc, int ysrc, int dxsrc, int dysrc);

  // --- reading ---

  /// Lends the entry as a TPWBitmap owned by the store (memory storage, bottom-left rows). A second
  /// call on an entry in use returns the same bitmap and counts one more loan. None when the block
  /// cannot be mapped or its content was never stored.
  TPWBitmap* GetBitmap(TPWVirtualImage* Image);
  /// Takes one loan back; with Changed the bitmap is written back first (CopyFromPWBitmap). The
  /// last release frees the bitmap. A bitmap that is not on loan is ignored.
  void ReleaseBitmap(TPWBitmap* Bitmap, bool Changed);
  /// ReleaseBitmap of the bitmap lent for Image (nothing when it is not in use).
  void ReleaseBitmapByImage(TPWVirtualImage* Image, bool Changed);
  /// Fills Bitmap with a copy of the entry (its size, format, palette and alpha channel; without an
  /// alpha plane Bitmap's alpha channel is removed). An entry in use is copied from its lent
  /// bitmap. False (Bitmap untouched) when the block cannot be mapped or was never stored.
  bool CopyToPWBitmap(TPWVirtualImage* Image, TPWBitmap* Bitmap);

  /// Pointer to the first stored row, read in place: the mapped block (Origin pwboBOTTOMLEFT), or
  /// for an entry in use the lent bitmap's contiguous memory and its origin. None when the block
  /// cannot be mapped, was never stored, or the lent bitmap has no contiguous memory.
  uint8_t* GetImageBits(TPWVirtualImage* Image, TPWBitmapOrigin& Origin);
  /// Pointer to the 768 palette bytes of a pw8p entry (the lent bitmap's palette while in use);
  /// none for other formats or as GetImageBits.
  uint8_t* GetImagePalette(TPWVirtualImage* Image);
  /// Pointer to the first alpha row; none without an alpha plane or when its flag says fully
  /// opaque. For an entry in use, the lent bitmap's alpha memory when it has an alpha channel.
  uint8_t* GetAlphaBits(TPWVirtualImage* Image, TPWBitmapOrigin& Origin);

  /// Geometry of an entry: from the lent bitmap while in use (it may have been changed), else from
  /// the entry; 0 / pwNull for none.
  ///@{
  int GetImageWidth(TPWVirtualImage* Image) const;
  int GetImageHeight(TPWVirtualImage* Image) const;
  int GetImageBitCount(TPWVirtualImage* Image) const;
  TPWPixelFormat GetImagePixelFormat(TPWVirtualImage* Image) const;
  ///@}

  /// Number of entries in the store.
  int GetImageCount() const;
  /// Index of the entry in insertion order, -1 when it is not in this store.
  int FindImageIndex(TPWVirtualImage* Image) const;
  /// Entry at Index (insertion order); none out of range (-1 included).
  TPWVirtualImage* GetImageFromIndex(int Index) const;
  /// Block position in the stream; -1 for none.
  int64_t GetImageFilePos(TPWVirtualImage* Image) const;

  /// Attaches a 32-bit hash of Text to the entry (empty text clears it).
  void SetImageIdentifier(TPWVirtualImage* Image, const std::string& Text);
  /// The first entry whose identifier equals the hash of Text; none when there is none or Text is
  /// empty.
  TPWVirtualImage* GetImageByIdentifier(const std::string& Text) const;

  // --- changing ---

  /// Writes Bitmap into the entry. When its width, height, bit count or alpha presence differ, the
  /// old block goes to the free list and a block of the new geometry (and Bitmap's pixel format)
  /// is reserved. False (entry unchanged, or without pixels if a new block cannot be had) when
  /// mapping fails.
  bool CopyFromPWBitmap(TPWVirtualImage* Image, TPWBitmap* Bitmap);
  /// Releases the entry: its range joins the free list, a lent bitmap is freed. Deleting the last
  /// entry resets the store (end position 0, free list empty, stream back to the growth step).
  /// The handle is invalid afterwards.
  void Delete(TPWVirtualImage* Image);
  /// Grows the stream at once by Height x RowLen(Width, Bitcount) x ImageCount bytes so that many
  /// images of one size follow without repeated growth. False when the stream cannot grow.
  bool PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount);
  /// Gives back the room the stream keeps beyond its last block (up to one growth step, kept so
  /// that growth is rare): the stream shrinks to the end of the used part, so that it is no
  /// larger than its blocks (and the ranges freed among them). For a store that is not expected
  /// to grow soon, e.g. once a folder is loaded; the next add that does not fit grows it again.
  /// An empty store keeps its size. False when the stream cannot be resized (LastError() says
  /// why; nothing changes).
  bool ReleaseUnusedEnd();

  /// Mapping budget (at most this many + 1 blocks are mapped at a time); takes effect at the next
  /// mapping. Values below 0 are stored as 0; default 10.
  ///@{
  int MaxImagesInMemory() const;
  void SetMaxImagesInMemory(int Value);
  ///@}

  // --- inspection ---
  /// The name prefix given at construction ("ILIST", "ICACHE").
  const std::string& Descriptor() const { return fDescriptor; }
  /// Whether the backing stream is a temporary file (else a memory stream).
  bool UseDisk() const { return fUseDisk; }
  int64_t StreamSize() const;          ///< the backing stream's current size in bytes
  int64_t InsPos() const;              ///< end of the used part of the stream
  int64_t AllocationBlock() const;     ///< growth step
  int ImagesInMemory() const;          ///< entries mapped now
  std::vector<TPWFreeBlock> FreeBlocks() const;  ///< a copy of the free list
  bool HasStream() const;              ///< the backing stream exists
  /// Name the temporary file was created under (already removed from its folder); empty for a
  /// memory stream or without a stream.
  std::string FileName() const;
  /// Reason of the last failure (stream creation, growth or write), empty when none happened.
  std::string LastError() const;

private:
  struct TLoan {
    TPWVirtualImage* Image = nullptr;
    std::unique_ptr<TPWBitmap> Bitmap;
    uint32_t UseCount = 0;
  };

  /// How a reservation was made, so that it can be taken back.
  struct TReservation {
    bool Appended = false;  ///< at the end (InsPos: the end before)
    bool Removed = false;   ///< took the whole free block Old at Index; else shrank it
    size_t Index = 0;
    TPWFreeBlock Old;
    int64_t InsPos = 0;
  };

  bool AllocateStream();
  bool GrowStream(int64_t NewSize);
  /// Resizes the open stream to NewSize; false when it refuses, the reason noted as "Unable to
  /// <Change> the image store to <NewSize> bytes: ...".
  bool SetStreamSize(int64_t NewSize, const char* Change);
  void ResetStore();
  bool Reserve(TPWVirtualImage* e, int64_t L, TReservation& R);
  void Unreserve(const TReservation& R);
  TPWVirtualImage* NewEntry(int Width, int Height, int Bitcount, TPWPixelFormat PixelFormat,
                            bool HasAlpha, bool MapNow);
  bool MapEntry(TPWVirtualImage* e, TPWDataAccess Access);
  void UnMapEntry(TPWVirtualImage* e);
  void DropMapping(TPWVirtualImage* e);  ///< release without writing back
  void ReleaseAllMappings();
  void RemoveEntry(TPWVirtualImage* e);
  TPWBitmap* Lent(TPWVirtualImage* e) const;
  uint8_t* ReadableBlock(TPWVirtualImage* e);
  void FreeRange(int64_t Position, int64_t Size);
  TLoan* LoanOf(TPWVirtualImage* e) const;
  TLoan* LoanOf(const TPWBitmap* b) const;
  void Fail(const std::string& Reason);

  mutable std::recursive_mutex fLock;
  TPWFileBuffer fMemMap;
  bool fUseDisk;
  int64_t fSize = 0;
  std::vector<std::unique_ptr<TPWVirtualImage>> fImageInfo;
  std::vector<TPWVirtualImage*> fToDiscardList;  ///< least recently used first
  std::vector<TPWFreeBlock> fFreeBlocks;
  int64_t fInsPos = 0;
  int64_t fAllocationBlock = DefaultAllocationBlock;
  int fMaxImagesInMemory = DefaultMaxImagesInMemory;
  int fImagesInMemory = 0;
  std::vector<std::unique_ptr<TLoan>> fBmpToRelease;
  int64_t fLastVImageSize = 0;
  std::string fDescriptor;
  std::string fLastError;
  /// The write-through of AddPWBitmapNoMap: the block composed in fScratch and written, or
  /// the bitmap's rows written from where they lie (a gather write) when they stay in place.
  /// Raise what the stream raises.
  ///@{
  void WriteComposedBlock(TPWVirtualImage* e, TPWBaseBitmap* Bitmap);
  void WriteBlockFromRows(TPWVirtualImage* e, TPWBaseBitmap* Bitmap);
  ///@}

  std::vector<uint8_t> fScratch;  ///< block composed for a write-through add
  std::vector<TStreamSlice> fSlices;  ///< the pieces of a write-through add
};
