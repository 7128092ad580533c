/*
 * Makes storage faults happen on demand for the life of an object, and checks that an operation
 * gives the same bitmap in memory and in file storage. TStaleRowTrap and TRefuseBlocks put their
 * own functions into PWBlockSources; these share one locked state and pass real work on to the
 * default sources. Either destructor resets all sources, so the two must not overlap.
 * TFileSizeLimit works on the process's limits instead. DifferenceInFile compares its two results
 * through BitmapBytes.
 */
#include "common/pw_storage_fixtures.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_filebuffer.h"

namespace pwtest {

namespace {

// The block sources are plain function pointers, so their state lives here. Resampling bands
// allocate from several threads at once.
struct TTrapState {
  std::mutex Lock;
  std::unordered_map<void*, size_t> Sizes;  // blocks handed out while the trap lives
  std::vector<void*> Kept;                  // freed blocks, filled and kept
  size_t RefusedSize = 0;
  // Matching requests still to be served before refusals begin.
  int ServeFirst = 0;
  int Refused = 0;
};

TTrapState& State() {
  static TTrapState s;
  return s;
}

void* TrapHeapAlloc(size_t Size) {
  void* p = PWDefaultBlockSources().HeapAlloc(Size);
  if (p) {
    std::scoped_lock lock(State().Lock);
    // The free function gets only a pointer, so the size to fill is remembered here.
    State().Sizes[p] = Size;
  }
  return p;
}

void TrapHeapFree(void* p) {
  if (!p) return;
  {
    std::scoped_lock lock(State().Lock);
    auto it = State().Sizes.find(p);
    if (it != State().Sizes.end()) {
      std::memset(p, TStaleRowTrap::kStaleByte, it->second);
      // Moves the block from Sizes to Kept, so that the destructor releases it exactly once.
      State().Sizes.erase(it);
      State().Kept.push_back(p);
      return;
    }
  }
  PWDefaultBlockSources().HeapFree(p);  // handed out before the trap was set
}

// Heap and global requests share one count, and other sizes do not use it up. With After = 2, the
// first two matching requests are served, and the third and later ones are refused and counted.
bool Refuse(size_t Size) {
  std::scoped_lock lock(State().Lock);
  if (Size != State().RefusedSize) return false;
  if (State().ServeFirst > 0) {
    --State().ServeFirst;
    return false;
  }
  ++State().Refused;
  return true;
}

void* RefusingHeapAlloc(size_t Size) {
  return Refuse(Size) ? nullptr : PWDefaultBlockSources().HeapAlloc(Size);
}

void* RefusingGlobalAlloc(size_t Size) {
  return Refuse(Size) ? nullptr : PWDefaultBlockSources().GlobalAlloc(Size);
}

}  // namespace

TStaleRowTrap::TStaleRowTrap() {
  PWBlockSources.HeapAlloc = &TrapHeapAlloc;
  PWBlockSources.HeapFree = &TrapHeapFree;
}

TStaleRowTrap::~TStaleRowTrap() {
  // The default sources come back first, so later frees no longer add to Kept.
  PWResetBlockSources();
  std::scoped_lock lock(State().Lock);
  for (void* p : State().Kept) PWDefaultBlockSources().HeapFree(p);
  State().Kept.clear();
  State().Sizes.clear();  // still in use: they go back through the default source later
}

TRefuseBlocks::TRefuseBlocks(size_t Size, int After) {
  {
    std::scoped_lock lock(State().Lock);
    State().RefusedSize = Size;
    State().ServeFirst = After;
    State().Refused = 0;
  }
  PWBlockSources.HeapAlloc = &RefusingHeapAlloc;
  PWBlockSources.GlobalAlloc = &RefusingGlobalAlloc;
}

// The count is left alone, so Refused() still answers until the next object is made.
TRefuseBlocks::~TRefuseBlocks() { PWResetBlockSources(); }

int TRefuseBlocks::Refused() {
  std::scoped_lock lock(State().Lock);
  return State().Refused;
}

TFileSizeLimit::TFileSizeLimit(uint64_t Limit) {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  fSavedCur = r.rlim_cur;
  fSavedMax = r.rlim_max;
  // By default SIGXFSZ ends the process, so it is ignored before the limit drops.
  fOldHandler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
  // again.
  r.rlim_cur = static_cast<rlim_t>(Limit);
  setrlimit(RLIMIT_FSIZE, &r);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit r{static_cast<rlim_t>(fSavedCur), static_cast<rlim_t>(fSavedMax)};
  // The limit is restored before the signal handler, the reverse of the constructor.
  setrlimit(RLIMIT_FSIZE, &r);
  signal(SIGXFSZ, fOldHandler);
}

std::vector<uint8_t> BitmapBytes(TPWBitmap& Bitmap) {
  std::vector<uint8_t> out;
  // Rounds up to whole bytes: 10 pixels of 1 bit give 17 / 8 = 2. The 64-bit product keeps wide
  // rows from overflowing.
  const size_t len = static_cast<size_t>((int64_t(Bitmap.Width()) * Bitmap.BitCount() + 7) / 8);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    // Copied at once, since the next GetScanline may invalidate the row. A null row adds nothing,
    // which makes the result shorter.
    if (row) out.insert(out.end(), row, row + len);
  }
  if (TPWBitmap* a = Bitmap.AlphaChannelOpt()) {
    const std::vector<uint8_t> alpha = BitmapBytes(*a);
    out.insert(out.end(), alpha.begin(), alpha.end());
  }
  return out;
}

std::string DifferenceInFile(const std::function<std::unique_ptr<TPWBitmap>(bool InFile)>& Make,
                             const std::function<void(TPWBitmap&)>& Op) {
  std::unique_ptr<TPWBitmap> inMemory = Make(false), inFile = Make(true);
  // Without this check, a Make that ignored InFile would compare two bitmaps of the same storage
  // and agree.
  if (inMemory->Location() != pwMemory || inFile->Location() != pwFile) return "storage not as asked";
  Op(*inMemory);
  Op(*inFile);
  // Bytes alone cannot tell shapes apart: at 24 bits, 4 x 2 and 2 x 4 pixels both give 24 bytes.
  const auto shape = [](TPWBitmap& b) {
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " format " +
           std::to_string(b.PixelFormat());
  };
  if (shape(*inFile) != shape(*inMemory)) return shape(*inFile) + " in file, " + shape(*inMemory) + " in memory";
  if (BitmapBytes(*inFile) != BitmapBytes(*inMemory)) return "other pixels in file";
  return "";
}

}  // namespace pwtest
