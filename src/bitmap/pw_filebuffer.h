/// \file
/// TPWFileBuffer: the temporary-file store behind bitmaps in pwFile storage, and the block
/// allocators shared by bitmap storage and the store's row buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"

class TStream;

/// A block from one of the bitmap allocators. FromSystem tells which release call it needs: the
/// platform's tagged the block with a byte in front; keeping the flag beside the pointer serves
/// the same purpose without offsetting the block.
struct TPWMemBlock {
  void* Ptr = nullptr;       ///< the block; nullptr when the allocation failed
  bool FromSystem = false;   ///< the block came from the global source (release with GlobalFree)
};

/// Allocates a block of Size bytes with Allocator. pwmaVCL: general heap, nothing on failure.
/// pwmaSystem: zero-filled global block. pwmaAuto: heap below 1 MiB (global block when the heap
/// refuses), zero-filled global block from 1 MiB. Returns a block with Ptr nullptr when the
/// memory cannot be had; never raises. Free it with PWFreeBlock.
TPWMemBlock PWAllocBlock(size_t Size, TPWMemoryAllocator Allocator);
/// Releases a block from PWAllocBlock through the source it came from; an empty block is ignored.
void PWFreeBlock(TPWMemBlock Block);

/// The raw block sources, replaceable so that tests can make them refuse large requests and
/// reach the fragmented and file fallbacks without exhausting the machine. Replace them only
/// while no bitmap allocates or frees, and put the defaults back before the blocks they made
/// are freed.
struct TPWBlockSources {
  void* (*GlobalAlloc)(size_t Size) = nullptr;  ///< zero-filled; nullptr on failure
  void (*GlobalFree)(void* p) = nullptr;      ///< frees a GlobalAlloc block (nullptr: nothing)
  void* (*HeapAlloc)(size_t Size) = nullptr;    ///< content undefined; nullptr on failure
  void (*HeapFree)(void* p) = nullptr;        ///< frees a HeapAlloc block (nullptr: nothing)
};
/// The block sources PWAllocBlock and PWFreeBlock use (the defaults at start).
extern TPWBlockSources PWBlockSources;
/// The default block sources: the platform heap, and zero-filled global blocks (large ones
/// mapped straight from the system on huge-page boundaries).
TPWBlockSources PWDefaultBlockSources();
/// Puts the default block sources back into PWBlockSources.
void PWResetBlockSources();

/// One mapped range of a TPWFileBuffer: where it lies in the store and the buffer holding it.
struct TPWMapRecord {
  int64_t Pos = 0;                      ///< byte offset in the store
  int64_t Size = 0;                     ///< length in bytes
  uint8_t* Buffer = nullptr;            ///< the buffer Map returned
  bool FromSystem = false;              ///< the buffer's block came from the global source
  TPWDataAccess Access = pwdReadWrite;  ///< the access it was mapped with (pwdWrite: written back)
};

/// A store of bytes in a temporary file (or in memory) that is read and written through mapped
/// buffers: Map copies a range into a buffer, UnMap writes it back when it was mapped for
/// writing. The file is removed from its folder as soon as it is created, so it vanishes
/// however the process ends.
///
/// Failures: AllocateFile returns false and keeps its reason in LastError; Map and UnMap raise
/// what the stream raises on a read or write failure.
///
/// Thread rules: not thread-safe; the bitmap that owns the store uses it on one thread at a time.
class TPWFileBuffer {
public:
  /// Creates an empty store (nothing allocated).
  TPWFileBuffer();
  /// DeAllocate.
  ~TPWFileBuffer();
  TPWFileBuffer(const TPWFileBuffer&) = delete;
  TPWFileBuffer& operator=(const TPWFileBuffer&) = delete;

  /// Creates a delete-on-close temporary file of Size bytes, named Descriptor-XXXXXXXX.tmp
  /// (XXXXXXXX: random hex digits; Descriptor "~pwtemp" when empty) in the TempPath setting's
  /// folder, else the system's temporary folder, or a memory stream when UseDisk is false. The
  /// file is created exclusively: an existing entry is never opened, a taken name draws another.
  /// Any previous file is released first. Returns false when the file cannot be created or sized;
  /// LastError() then holds "Unable to create " and the name ("Unable to create memory stream"
  /// for memory), followed by ": " and the system's reason.
  bool AllocateFile(int64_t Size, const std::string& Descriptor, bool UseDisk);
  /// Writes back and frees every mapping, then frees the stream (the file vanishes with it).
  /// Never raises: a write-back that fails is dropped, its reason kept as LastError.
  void DeAllocate();

  /// Buffer of InSize bytes holding the store's bytes at InPos (read only when DataAccess has
  /// pwdRead; otherwise zeros). Valid until UnMap. Returns nullptr when nothing is allocated or
  /// the range is empty or negative. Raises EPWException "Out of memory" when no buffer can be
  /// had, and what the stream raises when the read fails (nothing stays mapped then).
  uint8_t* Map(int64_t InPos, int64_t InSize, TPWDataAccess DataAccess);
  /// Writes the buffer back when it was mapped with pwdWrite, then frees it; a buffer that is not
  /// mapped is ignored. Raises what the stream raises when the write fails (the buffer is freed
  /// all the same).
  void UnMap(uint8_t* Buffer);
  /// UnMap for every mapped buffer, the latest first.
  void UnMapAll();

  /// Whether a file or memory stream is allocated.
  bool IsAllocated() const { return fSimFile != nullptr; }
  /// Size in bytes the store was allocated with (0: none).
  int64_t Size() const { return fSize; }
  /// The stream behind the store (nullptr when nothing is allocated).
  TStream* Stream() { return fSimFile.get(); }
  /// The name the file was created under (kept for reporting: the entry itself is removed from
  /// the folder at once, so nothing is left behind even if the process is killed).
  const std::string& FileName() const { return fFileName; }
  /// Reason the last AllocateFile failed (empty after a success), or why the last DeAllocate
  /// dropped a write-back.
  const std::string& LastError() const { return fLastError; }
  /// Number of buffers mapped now.
  int MappedCount() const { return static_cast<int>(fMapped.size()); }

  /// Replaces this store's whole content with Source's (same size expected; at most the smaller
  /// size is copied). Nothing happens when either store is not allocated. Raises what the
  /// streams raise.
  void CopyContentFrom(TPWFileBuffer* Source);

  std::unique_ptr<TStream> fSimFile;   ///< the stream (file or memory); nullptr: not allocated
  std::string fFileName;               ///< the file's name (empty for memory or none)
  std::vector<TPWMapRecord> fMapped;   ///< the ranges mapped now

private:
  int64_t fSize = 0;
  std::string fLastError;
};
