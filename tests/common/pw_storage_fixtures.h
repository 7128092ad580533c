// Fault injection for bitmap storage: stale row buffers made visible, and block requests refused
// as when memory runs out halfway through an operation. Both work through the bitmap library's
// replaceable block sources and put the default sources back when they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPWBitmap;

namespace pwtest {

// While it lives, every block the bitmap library gives back to the general heap is filled with
// kStaleByte and kept aside instead of being released. A row buffer of a file-stored bitmap that
// is still read after the next GetScanline then shows the filler, where the heap would often hand
// the same block out again for the next row and hide the fault. One at a time.
class TStaleRowTrap {
public:
  static constexpr uint8_t kStaleByte = 0xDB;
  TStaleRowTrap();
  ~TStaleRowTrap();
  TStaleRowTrap(const TStaleRowTrap&) = delete;
  TStaleRowTrap& operator=(const TStaleRowTrap&) = delete;
};

// While it lives, every heap and global block request of exactly Size bytes fails once After of
// them have been served: a file-stored bitmap then cannot map a row of that length, and the
// operation needing it throws. One at a time.
class TRefuseBlocks {
public:
  explicit TRefuseBlocks(size_t Size, int After = 0);
  ~TRefuseBlocks();
  TRefuseBlocks(const TRefuseBlocks&) = delete;
  TRefuseBlocks& operator=(const TRefuseBlocks&) = delete;
  // How many requests were refused so far.
  static int Refused();
};

// While it lives, files of this process may grow to Limit bytes only: a write at or past it
// fails (EFBIG, SIGXFSZ ignored) as on a full disk, while reads and writes below it work. One at
// a time; it binds every file of the process, so keep it around the operation under test.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(uint64_t Limit);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  uint64_t fSavedCur = 0;
  uint64_t fSavedMax = 0;
  void (*fOldHandler)(int) = nullptr;
};

// Every row byte of a bitmap (rows measured without padding), then the same of its alpha channel.
std::vector<uint8_t> BitmapBytes(TPWBitmap& Bitmap);

// Runs Op on the bitmap Make gives in memory storage and on the one it gives in file storage and
// compares them (size, format, every row byte, the alpha channel's too): empty when they agree,
// else what differs.
std::string DifferenceInFile(const std::function<std::unique_ptr<TPWBitmap>(bool InFile)>& Make,
                             const std::function<void(TPWBitmap&)>& Op);

}  // namespace pwtest
