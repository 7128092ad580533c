/// \file
/// Byte streams: the abstract TStream, files and memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pw_types.h"

/// What a Seek offset counts from: the start of the stream (soBeginning), the current position
/// (soCurrent) or the end of the stream (soEnd).
enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

/// One piece of a gather write (TStream::WriteSlicesAt): Count bytes from Data.
struct TStreamSlice {
  const void* Data = nullptr;  ///< the bytes to write
  int64_t Count = 0;           ///< how many (0 or fewer: the slice is skipped)
};

/// A sequence of bytes with a position: the base of files and memory blocks. Read and Write move
/// what they can and say how much; ReadBuffer and WriteBuffer move all or raise. A stream is not
/// locked: one thread at a time may use it.
class TStream : public TObject {
public:
  /// Reads up to Count bytes; returns the number read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  /// Writes Count bytes; returns the number written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  /// Returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  /// The read/write position, in bytes from the start (set through Seek from the start).
  ///@{
  int64_t Position();
  void SetPosition(int64_t Pos);
  ///@}
  /// The number of bytes in the stream. The default finds it by seeking to the end and back.
  virtual int64_t Size();
  /// Makes the stream NewSize bytes long. The default raises EStreamError ("Stream size cannot
  /// be changed").
  virtual void SetSize(int64_t NewSize);

  /// Reads exactly Count bytes (retrying short reads); raises EReadError ("Stream read error")
  /// when the stream ends or fails first.
  void ReadBuffer(void* Buffer, int64_t Count);
  /// Writes exactly Count bytes (retrying short writes); raises EWriteError ("Stream write
  /// error") when the stream takes fewer.
  void WriteBuffer(const void* Buffer, int64_t Count);
  /// Copies Count bytes from Source (Count 0: from Source's start to its end); returns bytes
  /// copied. Raises EReadError when Source has fewer, EWriteError when this stream takes fewer.
  int64_t CopyFrom(TStream* Source, int64_t Count);
  /// Gather write: the slices, one after the other, at Offset from the start, so that pieces
  /// lying apart in memory (a bitmap's rows in another order) reach the stream without being
  /// copied together first. The position is left where it was. Raises EWriteError ("Stream
  /// write error", with the system's reason when there is one) when the stream takes fewer
  /// bytes; what was written before the failure stays. The default seeks and writes each slice.
  virtual void WriteSlicesAt(int64_t Offset, const TStreamSlice* Slices, size_t Count);
};

/// Open and share modes as the platform combines them (mode | share).
/// The share modes are advisory locks (flock): they bind the streams of this process and other
/// programs that lock the same way. Deny-write while reading is a shared lock; exclusive use,
/// deny-read, and deny-write while writing are an exclusive lock; compat and deny-none lock
/// nothing.
constexpr uint16_t fmCreate = 0xFF00;          ///< create or empty the file; read and write
constexpr uint16_t fmOpenRead = 0x0000;        ///< open for reading
constexpr uint16_t fmOpenWrite = 0x0001;       ///< open for writing
constexpr uint16_t fmOpenReadWrite = 0x0002;   ///< open for reading and writing
constexpr uint16_t fmShareCompat = 0x0000;     ///< no lock
constexpr uint16_t fmShareExclusive = 0x0010;  ///< deny others every access
constexpr uint16_t fmShareDenyWrite = 0x0020;  ///< deny others writing
constexpr uint16_t fmShareDenyRead = 0x0030;   ///< deny others reading
constexpr uint16_t fmShareDenyNone = 0x0040;   ///< deny nothing (no lock)

/// A stream on a regular file (never a pipe, device or folder). The file stays open, and its
/// share lock held, until the stream is freed. One thread at a time may use a file stream.
class TFileStream : public TStream {
public:
  /// Opens or creates FileName with Mode (an fm open or create mode | an fm share mode).
  /// fmCreate empties an existing file only once its lock is held, so a file another stream
  /// holds keeps its content. Raises EFOpenError ("Cannot open file \"name\". reason", also
  /// "... It is not a regular file") or, for fmCreate, EFCreateError ("Cannot create file
  /// \"name\". reason"); a lock held elsewhere gives the reason "Permission denied".
  TFileStream(const std::string& FileName, uint16_t Mode);
  /// Delete-on-close temporary file: created and unlinked at once, so nothing is left behind
  /// even when the process dies. The name is reserved on disk only until the call returns.
  /// FileName must not exist (it is created exclusively, mode 0600); the caller owns the
  /// returned stream. Raises EFCreateError ("Cannot create file \"name\". reason").
  static TFileStream* CreateTemporary(const std::string& FileName);
  /// Closes the file (and so releases its lock).
  ~TFileStream() override;

  /// Reads up to Count bytes from the position; returns the number read, 0 at the end or on a
  /// read error.
  int64_t Read(void* Buffer, int64_t Count) override;
  /// Writes up to Count bytes at the position; returns the number written, 0 on a write error.
  int64_t Write(const void* Buffer, int64_t Count) override;
  /// The gather write of TStream in as few system calls as the slices allow (pwritev), short
  /// writes continued; the file position does not move.
  void WriteSlicesAt(int64_t Offset, const TStreamSlice* Slices, size_t Count) override;
  /// Moves the position; returns it, or -1 when the move is refused (e.g. before the start).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  /// The file's size in bytes, -1 when it cannot be read.
  int64_t Size() override;
  /// Truncates or extends the file (new bytes are 0) and pulls the position back inside.
  /// Raises EStreamError ("Cannot set size of \"name\". reason").
  void SetSize(int64_t NewSize) override;

  /// The name the stream was opened with.
  const std::string& FileName() const { return fFileName; }
  /// The file descriptor (owned by the stream).
  int Handle() const { return fHandle; }

private:
  TFileStream() = default;
  std::string fFileName;
  int fHandle = -1;
};

/// A stream on a growable block of memory that it owns. One thread at a time may use it.
class TMemoryStream : public TStream {
public:
  /// An empty stream.
  TMemoryStream() = default;
  /// Reads up to Count bytes from the position; returns the number read (0 at or past the end).
  int64_t Read(void* Buffer, int64_t Count) override;
  /// Writes Count bytes at the position, growing the block (a gap left by seeking past the end
  /// is zero-filled); returns Count, or 0 when the memory cannot be had.
  int64_t Write(const void* Buffer, int64_t Count) override;
  /// Moves the position (past the end is allowed); a position before the start is refused and
  /// the current one returned.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  /// The number of bytes held.
  int64_t Size() override;
  /// Grows (zero-filled) or shrinks the block and pulls the position back inside. Raises
  /// EStreamError ("Invalid stream size" for a negative size, "Out of memory while expanding
  /// memory stream").
  void SetSize(int64_t NewSize) override;

  /// The bytes held; valid until the size changes.
  ///@{
  void* Memory() { return fData.data(); }
  const void* Memory() const { return fData.data(); }
  ///@}
  /// Frees the block; size and position become 0.
  void Clear();
  /// Replaces the content with all of Stream (read from its start); the position becomes 0.
  /// Raises what SetSize and Stream's ReadBuffer raise.
  void LoadFromStream(TStream* Stream);
  /// Replaces the content with the file's (opened read, deny write). Raises EFOpenError.
  void LoadFromFile(const std::string& FileName);
  /// Writes the content to FileName, replacing the file. Raises EFCreateError or EWriteError.
  void SaveToFile(const std::string& FileName);

private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};
