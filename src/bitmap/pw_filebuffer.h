// TPWFileBuffer: the temporary-file store behind bitmaps in pwFile storage, and the block
// allocators shared by bitmap storage and the store's row buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"

class TStream;

// A block from one of the bitmap allocators. FromSystem tells which release call it needs: the
// platform's tagged the block with a byte in front; keeping the flag beside the pointer serves
// the same purpose without offsetting the block.
struct TPWMemBlock {
  void* Ptr = nullptr;
  bool FromSystem = false;
};

// pwmaVCL: general heap, nothing on failure. pwmaSystem: zero-filled global block. pwmaAuto:
// heap below 1 MiB (global block when the heap refuses), zero-filled global block from 1 MiB.
TPWMemBlock PWAllocBlock(size_t Size, TPWMemoryAllocator Allocator);
void PWFreeBlock(TPWMemBlock Block);

// The raw block sources, replaceable so that tests can make them refuse large requests and
// reach the fragmented and file fallbacks without exhausting the machine.
struct TPWBlockSources {
  void* (*GlobalAlloc)(size_t Size) = nullptr;  // zero-filled; nullptr on failure
  void (*GlobalFree)(void* p) = nullptr;
  void* (*HeapAlloc)(size_t Size) = nullptr;    // content undefined; nullptr on failure
  void (*HeapFree)(void* p) = nullptr;
};
extern TPWBlockSources PWBlockSources;
TPWBlockSources PWDefaultBlockSources();
void PWResetBlockSources();

struct TPWMapRecord {
  int64_t Pos = 0;
  int64_t Size = 0;
  uint8_t* Buffer = nullptr;
  bool FromSystem = false;
  TPWDataAccess Access = pwdReadWrite;
};

class TPWFileBuffer {
public:
  TPWFileBuffer();
  ~TPWFileBuffer();
  TPWFileBuffer(const TPWFileBuffer&) = delete;
  TPWFileBuffer& operator=(const TPWFileBuffer&) = delete;

  // Creates a delete-on-close temporary file of Size bytes named
  // <temp folder>/<Descriptor>-XXXXXXXX.tmp (Descriptor "~pwtemp" when empty), or a memory
  // stream when UseDisk is false. Any previous file is released first. False when the file
  // cannot be created or sized; LastError() then holds "Unable to create <name>".
  bool AllocateFile(int64_t Size, const std::string& Descriptor, bool UseDisk);
  // Writes back and frees every mapping, then frees the stream (the file vanishes with it).
  void DeAllocate();

  // Buffer of InSize bytes holding the store's bytes at InPos (read only when DataAccess has
  // pwdRead; otherwise zeros). Valid until UnMap.
  uint8_t* Map(int64_t InPos, int64_t InSize, TPWDataAccess DataAccess);
  // Writes the buffer back when it was mapped with pwdWrite, then frees it.
  void UnMap(uint8_t* Buffer);
  void UnMapAll();

  bool IsAllocated() const { return fSimFile != nullptr; }
  int64_t Size() const { return fSize; }
  TStream* Stream() { return fSimFile.get(); }
  // The name the file was created under (kept for reporting: the entry itself is removed from
  // the folder at once, so nothing is left behind even if the process is killed).
  const std::string& FileName() const { return fFileName; }
  const std::string& LastError() const { return fLastError; }
  int MappedCount() const { return static_cast<int>(fMapped.size()); }

  // Replaces this store's whole content with Source's (same size expected).
  void CopyContentFrom(TPWFileBuffer* Source);

  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::vector<TPWMapRecord> fMapped;

private:
  int64_t fSize = 0;
  std::string fLastError;
};
