// Byte streams over POSIX file descriptors and a growable memory block.
#include "platform/pw_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

// ---------------------------------------------------------------- TStream

int64_t TStream::Position() { return Seek(0, soCurrent); }

void TStream::SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t NewSize) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  // A file may deliver fewer bytes than asked without being at its end (signals, pipes).
  while (done < Count) {
    const int64_t n = Read(p + done, Count - done);
    if (n <= 0) break;
    done += n;
  }
  if (done != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = Write(p + done, Count - done);
    if (n <= 0) break;
    done += n;
  }
  if (done != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  constexpr int64_t kChunk = 1 << 16;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kChunk)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    Source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

void TStream::WriteSlicesAt(int64_t Offset, const TStreamSlice* Slices, size_t Count) {
  const int64_t pos = Seek(0, soCurrent);
  struct TRestore {
    TStream* s;
    int64_t pos;
    ~TRestore() { s->Seek(pos, soBeginning); }
  } restore{this, pos};
  if (Seek(Offset, soBeginning) != Offset) throw EWriteError("Stream write error");
  for (size_t i = 0; i < Count; ++i)
    if (Slices[i].Count > 0) WriteBuffer(Slices[i].Data, Slices[i].Count);
}

// ---------------------------------------------------------------- TFileStream

namespace {

std::string OpenErrorText(const std::string& name, int err) {
  return "Cannot open file \"" + name + "\". " + std::strerror(err);
}

std::string NotRegularText(const std::string& name) {
  return "Cannot open file \"" + name + "\". It is not a regular file";
}

std::string CreateErrorText(const std::string& name, int err) {
  return "Cannot create file \"" + name + "\". " + std::strerror(err);
}

int AccessFlags(uint16_t mode) {
  switch (mode & 0x0003) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

// Linux has no mandatory share modes; advisory flock is the closest thing, and the streams of
// this process and of other programs that use flock respect it. Denying others writing while
// only reading is a shared lock (several such readers coexist, as on the platform); exclusive
// use, denying reading, or denying writing while writing oneself take the exclusive lock.
// Compatibility mode and deny-none take no lock, following the local convention.
bool ApplyShareLock(int fd, uint16_t mode) {
  const uint16_t share = mode & 0x00F0;
  const bool writes = (mode & 0x0003) != fmOpenRead;
  int op = 0;
  if (share == fmShareExclusive || share == fmShareDenyRead) op = LOCK_EX;
  else if (share == fmShareDenyWrite) op = writes ? LOCK_EX : LOCK_SH;
  if (op == 0) return true;
  while (flock(fd, op | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fFileName(FileName) {
  const bool create = (Mode & 0xFF00) == fmCreate;
  // Creation truncates only after the share lock is held, so a file another stream holds
  // exclusively keeps its content when this open fails.
  const int flags = create ? (O_RDWR | O_CREAT) : AccessFlags(Mode);
  // Opened without blocking, so that a named pipe with no writer cannot stall the open; only
  // regular files (after following links) are streams, never pipes, devices or folders.
  fHandle = ::open(FileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fHandle < 0) {
    const int err = errno;
    if (create) throw EFCreateError(CreateErrorText(FileName, err));
    throw EFOpenError(OpenErrorText(FileName, err));
  }
  struct stat st {};
  if (fstat(fHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fHandle);
    fHandle = -1;
    const std::string text = dir ? OpenErrorText(FileName, EISDIR) : NotRegularText(FileName);
    if (create) throw EFCreateError(text);
    throw EFOpenError(text);
  }
  ::fcntl(fHandle, F_SETFL, ::fcntl(fHandle, F_GETFL) & ~O_NONBLOCK);
  const uint16_t lockMode = create ? static_cast<uint16_t>(fmOpenReadWrite | (Mode & 0x00F0)) : Mode;
  if (!ApplyShareLock(fHandle, lockMode)) {
    const int err = errno == EWOULDBLOCK ? EACCES : errno;
    ::close(fHandle);
    fHandle = -1;
    if (create) throw EFCreateError(CreateErrorText(FileName, err));
    throw EFOpenError(OpenErrorText(FileName, err));
  }
  if (create && ::ftruncate(fHandle, 0) != 0) {
    const int err = errno;
    ::close(fHandle);
    fHandle = -1;
    throw EFCreateError(CreateErrorText(FileName, err));
  }
}

TFileStream* TFileStream::CreateTemporary(const std::string& FileName) {
  int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw EFCreateError(CreateErrorText(FileName, errno));
  // Unlinking at once leaves only the open descriptor: the data vanish with the last close,
  // including when the process is killed.
  ::unlink(FileName.c_str());
  auto* s = new TFileStream();
  s->fFileName = FileName;
  s->fHandle = fd;
  return s;
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fHandle, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(fHandle, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

void TFileStream::WriteSlicesAt(int64_t Offset, const TStreamSlice* Slices, size_t Count) {
  if (Offset < 0) throw EWriteError("Stream write error");
  // The system takes at most IOV_MAX pieces per call, and may write fewer bytes than asked:
  // each call takes the next batch from where the last one stopped.
  constexpr size_t kBatch = IOV_MAX;
  iovec vec[kBatch];
  size_t next = 0;     // the first slice not yet handed to the system
  int64_t skip = 0;    // bytes of that slice already written
  off_t at = static_cast<off_t>(Offset);
  for (;;) {
    size_t n = 0;
    for (size_t i = next; i < Count && n < kBatch; ++i) {
      const int64_t from = i == next ? skip : 0;
      if (Slices[i].Count - from <= 0) continue;
      vec[n].iov_base = const_cast<uint8_t*>(static_cast<const uint8_t*>(Slices[i].Data) + from);
      vec[n].iov_len = static_cast<size_t>(Slices[i].Count - from);
      ++n;
    }
    if (n == 0) return;
    const ssize_t w = ::pwritev(fHandle, vec, static_cast<int>(n), at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      throw EWriteError(w < 0 ? std::string("Stream write error: ") + std::strerror(errno)
                              : std::string("Stream write error"));
    at += w;
    // Step over what was written.
    int64_t left = w;
    while (next < Count && left > 0) {
      const int64_t rest = Slices[next].Count - skip;
      if (rest <= left) {
        left -= std::max<int64_t>(rest, 0);
        ++next;
        skip = 0;
      } else {
        skip += left;
        left = 0;
      }
    }
    while (next < Count && Slices[next].Count - skip <= 0) {
      ++next;
      skip = 0;
    }
  }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (fstat(fHandle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(fHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Cannot set size of \"" + fFileName + "\". " + std::strerror(errno));
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

// ---------------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = static_cast<int64_t>(fData.size());
  if (Count <= 0 || fPosition >= size) return 0;
  const int64_t n = std::min(Count, size - fPosition);
  std::memcpy(Buffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (Count > std::numeric_limits<int64_t>::max() - fPosition) return 0;
  const int64_t end = fPosition + Count;
  try {
    if (end > static_cast<int64_t>(fData.size())) fData.resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  std::memcpy(fData.data() + fPosition, Buffer, static_cast<size_t>(Count));
  fPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = fPosition;
  else if (Origin == soEnd) base = static_cast<int64_t>(fData.size());
  // Positions before the start are refused; past the end is allowed (a later write grows).
  if ((Offset < 0 && base + Offset < 0) ||
      (Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset))
    return fPosition;
  fPosition = base + Offset;
  return fPosition;
}

int64_t TMemoryStream::Size() { return static_cast<int64_t>(fData.size()); }

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  try {
    fData.resize(static_cast<size_t>(NewSize));
  } catch (const std::exception&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  if (fPosition > NewSize) fPosition = NewSize;
}

void TMemoryStream::Clear() {
  fData.clear();
  fData.shrink_to_fit();
  fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  const int64_t n = Stream->Size();
  SetSize(n);
  if (n > 0) Stream->ReadBuffer(fData.data(), n);
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  if (!fData.empty()) f.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
}
