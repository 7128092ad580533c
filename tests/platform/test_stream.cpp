#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pw_stream.h"
#include "platform/pw_system.h"
#include "temp_folder.h"

TEST(MemoryStream, WriteReadSeekAndGrowth) {
  TMemoryStream m;
  const char text[] = "abcdef";
  m.WriteBuffer(text, 6);
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(m.Position(), 6);
  m.SetPosition(2);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 10), 4);  // short read at the end
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(m.Read(buf, 1), 0);
  // Seeking past the end and writing grows the stream with zeros in the gap.
  m.Seek(2, soEnd);
  m.WriteBuffer("Z", 1);
  EXPECT_EQ(m.Size(), 9);
  EXPECT_EQ(static_cast<const uint8_t*>(m.Memory())[7], 0);
  // A position before the start is refused.
  EXPECT_EQ(m.Seek(-100, soCurrent), 9);
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
}

TEST(MemoryStream, CopyFromWholeSourceAndSaveLoad) {
  TempFolder dir;
  TMemoryStream src;
  src.WriteBuffer("0123456789", 10);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(&src, 0), 10);  // 0: from the source's start
  EXPECT_EQ(std::memcmp(dst.Memory(), "0123456789", 10), 0);
  dst.SaveToFile(dir.Path() + "m.bin");
  TMemoryStream back;
  back.LoadFromFile(dir.Path() + "m.bin");
  ASSERT_EQ(back.Size(), 10);
  EXPECT_EQ(std::memcmp(back.Memory(), "0123456789", 10), 0);
  EXPECT_EQ(back.Position(), 0);
}

TEST(FileStream, CreateWriteReopenRead) {
  TempFolder dir;
  const std::string name = dir.Path() + "f.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello", 5);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(f.Position(), 4);
  }
  TFileStream r(name, fmOpenRead | fmShareDenyWrite);
  char buf[8] = {};
  r.ReadBuffer(buf, 4);
  EXPECT_STREQ(buf, "hell");
  EXPECT_THROW(r.ReadBuffer(buf, 1), EReadError);
  EXPECT_EQ(r.Seek(-2, soEnd), 2);
}

TEST(FileStream, OpenErrorsCarryTheNameAndReason) {
  TempFolder dir;
  const std::string missing = dir.Path() + "nope.jpg";
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);  // a folder
  EXPECT_THROW(TFileStream(dir.Path() + "no/such/x", fmCreate), EFCreateError);
}

// A named pipe without a writer and a device behind a picture's name are refused at once.
TEST(FileStream, RefusesPipesAndDevicesWithoutBlocking) {
  TempFolder dir;
  const std::string fifo = dir.Path() + "z.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.Path() + "zero.jpg";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& name : {fifo, zero}) {
    try {
      TFileStream f(name, fmOpenRead | fmShareDenyWrite);
      FAIL() << "opened " << name;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". It is not a regular file");
    }
  }
}

TEST(FileStream, ShareModesMappedToLocks) {
  TempFolder dir;
  const std::string name = dir.File("s.bin", "data");
  {
    // Readers that only deny writing share the file, as on the platform.
    TFileStream a(name, fmOpenRead | fmShareDenyWrite);
    TFileStream b(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareExclusive), EFOpenError);
  }
  TFileStream excl(name, fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
  EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone));
  // A refused creation leaves the locked file's content alone.
  EXPECT_THROW(TFileStream(name, fmCreate | fmShareExclusive), EFCreateError);
  EXPECT_EQ(FileSizeOf(name), 4);
}

TEST(FileStream, TemporaryFileLeavesNothingBehind) {
  TempFolder dir;
  const std::string name = dir.Path() + "ILIST-1.tmp";
  std::unique_ptr<TFileStream> t(TFileStream::CreateTemporary(name));
  // The name is gone at once; only the open handle keeps the data alive.
  EXPECT_FALSE(FileExists(name));
  struct stat st {};
  ASSERT_EQ(fstat(t->Handle(), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  t->WriteBuffer("abc", 3);
  t->SetPosition(0);
  char buf[4] = {};
  t->ReadBuffer(buf, 3);
  EXPECT_STREQ(buf, "abc");
  t.reset();
  EXPECT_FALSE(FileExists(name));
  // An existing name is never taken over.
  dir.File("taken.tmp");
  EXPECT_THROW(TFileStream::CreateTemporary(dir.Path() + "taken.tmp"), EFCreateError);
  EXPECT_TRUE(FileExists(dir.Path() + "taken.tmp"));
}

// A gather write puts its slices one after the other at the offset, in batches when there are
// more than the system takes at once, skipping empty ones, and leaves the position alone.
TEST(StreamGatherWrite, SlicesLandInOrderAtTheOffset) {
  TempFolder dir;
  TFileStream file(dir.Path() + "g.bin", fmCreate);
  TMemoryStream memory;
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<TStreamSlice> slices;
  for (size_t at = 0; at < bytes.size();) {
    const int64_t n = static_cast<int64_t>(slices.size() % 3);  // 0, 1, 2 bytes
    const int64_t take = std::min<int64_t>(n, static_cast<int64_t>(bytes.size() - at));
    slices.push_back({bytes.data() + at, take});
    at += static_cast<size_t>(take);
  }
  ASSERT_GT(slices.size(), 3000u);  // beyond one system call's 1,024 pieces
  for (TStream* s : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
    s->WriteBuffer("head", 4);
    s->WriteSlicesAt(10, slices.data(), slices.size());
    EXPECT_EQ(s->Position(), 4);
    EXPECT_EQ(s->Size(), 10 + static_cast<int64_t>(bytes.size()));
    std::vector<uint8_t> back(bytes.size());
    s->SetPosition(10);
    s->ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, bytes);
  }
}

// A write the file cannot take fails with the system's reason; what came before stays.
TEST(StreamGatherWrite, FileBeyondItsSizeLimitFailsWithTheReason) {
  TempFolder dir;
  TFileStream file(dir.Path() + "limit.bin", fmCreate);
  const std::vector<uint8_t> bytes(3000, 0x5A);
  const TStreamSlice slices[] = {{bytes.data(), 1000}, {bytes.data(), 1000}, {bytes.data(), 1000}};
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const sighandler_t old = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1500;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string reason;
  try {
    file.WriteSlicesAt(0, slices, 3);
  } catch (const EWriteError& e) {
    reason = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
  EXPECT_NE(reason.find("Stream write error: "), std::string::npos) << reason;
  EXPECT_EQ(file.Size(), 1500);
  EXPECT_EQ(file.Position(), 0);
}
