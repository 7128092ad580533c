// Temporary-file store and the bitmap block allocators.
#include "bitmap/pw_filebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include <sys/mman.h>

#include "bitmap/pw_settings.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"

// ---------------------------------------------------------------- allocators

namespace {

constexpr size_t kGlobalThreshold = 1048576;

// Large zero-filled blocks come straight from anonymous mappings: the kernel supplies zero pages
// on first touch, so an image is not written twice (once to clear it, once with its pixels). A
// header just before the block records where it came from and how to release it.
constexpr size_t kMapFrom = 1048576;
constexpr size_t kPage = 4096;
constexpr size_t kHuge = 2097152;
constexpr size_t kSmallLead = 64;  // keeps the 64-byte alignment of the platform's blocks
constexpr uint64_t kMappedTag = 0x50574D4150504544ull;
constexpr uint64_t kHeapTag = 0x5057474C4F42414Cull;

struct TBlockHeader {
  uint64_t Tag;
  size_t Length;
};

void* Tagged(void* base, size_t lead, TBlockHeader h) {
  auto* p = static_cast<uint8_t*>(base) + lead;
  std::memcpy(p - sizeof h, &h, sizeof h);
  return p;
}

void* DefaultGlobalAlloc(size_t Size) {
  if (Size > SIZE_MAX - 2 * kPage) return nullptr;
  if (Size < kMapFrom) {
    void* p = GlobalAllocZeroed(Size + kSmallLead);
    return p ? Tagged(p, kSmallLead, TBlockHeader{kHeapTag, 0}) : nullptr;
  }
  // The block starts on a huge-page boundary and asks for huge pages: a large image then costs a
  // handful of page faults instead of one per 4 KiB.
  const size_t body = (Size + kPage - 1) / kPage * kPage;
  if (body > SIZE_MAX - kHuge - kPage) return nullptr;
  const size_t span = body + kHuge + kPage;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t block = (start + kPage + kHuge - 1) / kHuge * kHuge;
  const uintptr_t keepFrom = block - kPage, keepTo = block + body;
  if (keepFrom > start) munmap(m, keepFrom - start);
  if (start + span > keepTo) munmap(reinterpret_cast<void*>(keepTo), start + span - keepTo);
  madvise(reinterpret_cast<void*>(block), body, MADV_HUGEPAGE);
  return Tagged(reinterpret_cast<void*>(keepFrom), kPage, TBlockHeader{kMappedTag, keepTo - keepFrom});
}

void DefaultGlobalFree(void* p) {
  if (!p) return;
  TBlockHeader h;
  std::memcpy(&h, static_cast<uint8_t*>(p) - sizeof h, sizeof h);
  if (h.Tag == kMappedTag) munmap(static_cast<uint8_t*>(p) - kPage, h.Length);
  else GlobalFreeBlock(static_cast<uint8_t*>(p) - kSmallLead);
}
void* DefaultHeapAlloc(size_t Size) { return HeapAlloc(Size); }
void DefaultHeapFree(void* p) { HeapFree(p); }

}  // namespace

TPWBlockSources PWBlockSources{DefaultGlobalAlloc, DefaultGlobalFree, DefaultHeapAlloc,
                               DefaultHeapFree};

TPWBlockSources PWDefaultBlockSources() {
  return TPWBlockSources{DefaultGlobalAlloc, DefaultGlobalFree, DefaultHeapAlloc, DefaultHeapFree};
}

void PWResetBlockSources() {
  PWBlockSources = TPWBlockSources{DefaultGlobalAlloc, DefaultGlobalFree, DefaultHeapAlloc,
                                   DefaultHeapFree};
}

TPWMemBlock PWAllocBlock(size_t Size, TPWMemoryAllocator Allocator) {
  TPWMemBlock b;
  switch (Allocator) {
    case pwmaVCL:
      b.Ptr = PWBlockSources.HeapAlloc(Size);
      break;
    case pwmaSystem:
      b.Ptr = PWBlockSources.GlobalAlloc(Size);
      b.FromSystem = true;
      break;
    case pwmaAuto:
    default:
      if (Size < kGlobalThreshold) b.Ptr = PWBlockSources.HeapAlloc(Size);
      if (!b.Ptr) {
        b.Ptr = PWBlockSources.GlobalAlloc(Size);
        b.FromSystem = true;
      }
      break;
  }
  if (!b.Ptr) b.FromSystem = false;
  return b;
}

void PWFreeBlock(TPWMemBlock Block) {
  if (!Block.Ptr) return;
  if (Block.FromSystem) PWBlockSources.GlobalFree(Block.Ptr);
  else PWBlockSources.HeapFree(Block.Ptr);
}

// ---------------------------------------------------------------- TPWFileBuffer

namespace {

uint32_t RandomNameNumber() {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> dist(0, 2147483646u);
  return dist(gen);
}

std::string TempFolder() {
  const std::string& custom = PWGlobalSettings().TempPath;
  if (!custom.empty()) return IncludeTrailingPathDelimiter(custom);
  return IncludeTrailingPathDelimiter(GetTempFolder());
}

bool NameTaken(const std::string& Name) {
  // A folder of that name does not block the name unless the platform's own test is asked for.
  return PWGlobalSettings().UseDefaultFileExists ? FileExists(Name) : FileExistsStrict(Name);
}

std::string DrawName(const std::string& Folder, const std::string& Descriptor) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", RandomNameNumber());
  return Folder + Descriptor + "-" + hex + ".tmp";
}

}  // namespace

TPWFileBuffer::TPWFileBuffer() = default;

TPWFileBuffer::~TPWFileBuffer() { DeAllocate(); }

bool TPWFileBuffer::AllocateFile(int64_t Size, const std::string& Descriptor, bool UseDisk) {
  DeAllocate();
  fLastError.clear();
  if (!UseDisk) {
    auto mem = std::make_unique<TMemoryStream>();
    try {
      mem->SetSize(Size);
    } catch (...) {
      fLastError = "Unable to create memory stream: " + PWCaughtReason("TPWFileBuffer");
      return false;
    }
    fSimFile = std::move(mem);
    fSize = Size;
    return true;
  }
  const std::string folder = TempFolder();
  const std::string desc = Descriptor.empty() ? std::string("~pwtemp") : Descriptor;
  // Exclusive creation: an existing entry (even one appearing between the test and the create)
  // is never opened or truncated; a collision draws a fresh name instead.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = DrawName(folder, desc);
    while (NameTaken(name)) name = DrawName(folder, desc);
    try {
      std::unique_ptr<TFileStream> f(TFileStream::CreateTemporary(name));
      try {
        f->SetSize(Size);
      } catch (...) {
        throw EPWException("Unable to create " + name + ": " + PWCaughtReason("TPWFileBuffer"));
      }
      fSimFile = std::move(f);
      fFileName = name;
      fSize = Size;
      return true;
    } catch (const EFCreateError& e) {
      if (FileExists(name) && !DirectoryExists(name)) continue;
      fLastError = "Unable to create " + name + ": " + e.what();
      return false;
    } catch (const std::exception& e) {
      fLastError = e.what();
      return false;
    }
  }
  fLastError = "Unable to create " + folder + desc + "-*.tmp";
  return false;
}

void TPWFileBuffer::DeAllocate() {
  // Nothing can reach the rows once the store goes, so a write-back failure ends nothing here.
  try {
    UnMapAll();
  } catch (...) {
    fLastError = PWCaughtReason("TPWFileBuffer");
  }
  for (auto& r : fMapped) PWFreeBlock({r.Buffer, r.FromSystem});
  fMapped.clear();
  // The entry was unlinked when created; deleting by name now could hit someone else's file.
  fSimFile.reset();
  fFileName.clear();
  fSize = 0;
}

uint8_t* TPWFileBuffer::Map(int64_t InPos, int64_t InSize, TPWDataAccess DataAccess) {
  if (!fSimFile || InSize <= 0 || InPos < 0) return nullptr;
  TPWMemBlock b = PWAllocBlock(static_cast<size_t>(InSize), pwmaAuto);
  if (!b.Ptr) throw EPWException("Out of memory");
  auto* buf = static_cast<uint8_t*>(b.Ptr);
  try {
    if (DataAccess & pwdRead) {
      fSimFile->Seek(InPos, soBeginning);
      fSimFile->ReadBuffer(buf, InSize);
    } else if (!b.FromSystem) {
      std::memset(buf, 0, static_cast<size_t>(InSize));
    }
  } catch (...) {
    PWFreeBlock(b);
    throw;
  }
  fMapped.push_back(TPWMapRecord{InPos, InSize, buf, b.FromSystem, DataAccess});
  return buf;
}

void TPWFileBuffer::UnMap(uint8_t* Buffer) {
  auto it = std::find_if(fMapped.begin(), fMapped.end(),
                         [Buffer](const TPWMapRecord& r) { return r.Buffer == Buffer; });
  if (it == fMapped.end()) return;
  const TPWMapRecord r = *it;
  fMapped.erase(it);
  struct Release {
    TPWMapRecord r;
    ~Release() { PWFreeBlock({r.Buffer, r.FromSystem}); }
  } release{r};
  if ((r.Access & pwdWrite) && fSimFile) {
    fSimFile->Seek(r.Pos, soBeginning);
    fSimFile->WriteBuffer(r.Buffer, r.Size);
  }
}

void TPWFileBuffer::UnMapAll() {
  while (!fMapped.empty()) UnMap(fMapped.back().Buffer);
}

void TPWFileBuffer::CopyContentFrom(TPWFileBuffer* Source) {
  if (!Source || !Source->fSimFile || !fSimFile) return;
  const int64_t n = std::min(Size(), Source->Size());
  fSimFile->Seek(0, soBeginning);
  Source->fSimFile->Seek(0, soBeginning);
  if (n > 0) fSimFile->CopyFrom(Source->fSimFile.get(), n);
}
