// Failures that end as a false result or a quiet fallback keep their real reason where the
// caller reads it: a stream that fails under the JPEG reader or the detection, and a load that
// raises on the component's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap/pw_bitmap.h"
#include "common/pw_image_fixtures.h"
#include "io/pw_detect.h"
#include "io/pw_pixwellio.h"
#include "platform/pw_stream.h"

using pwtest::TBytes;

namespace {

// The bytes of Data, except that a read reaching past byte Limit raises, as a disk that fails
// there would.
class TFailingStream : public TStream {
public:
  TFailingStream(TBytes Data, int64_t Limit) : fData(std::move(Data)), fLimit(Limit) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(fData.size()) - fPos, 0, Count);
    if (fPos + n > fLimit) throw EReadError("disk read failed");
    std::memcpy(Buffer, fData.data() + fPos, static_cast<size_t>(n));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : Size();
    fPos = std::max<int64_t>(0, base + Offset);
    return fPos;
  }
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

private:
  TBytes fData;
  int64_t fLimit;
  int64_t fPos = 0;
};

}  // namespace

// The reader takes a failing stream for the end of the data; the load fails with the stream's
// error, not with what the missing data made the search or the decoder say.
TEST(FailureReasons, JpegLoadFromAFailingStreamKeepsTheStreamsError) {
  const TBytes jpeg = pwtest::MakeJpeg(64, 48);
  struct TCase {
    int64_t Limit;
    const char* Where;
  };
  const TCase cases[] = {
      {12, "the search for the start of the image"},
      {200, "the decoder's first block"},
  };
  for (const TCase& c : cases) {
    TFailingStream stream(jpeg, c.Limit);
    TPWBitmap bmp;
    std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bmp));
    bool ok = true;
    EXPECT_NO_THROW(ok = io->LoadFromStreamJpeg(&stream)) << c.Where;
    EXPECT_FALSE(ok) << c.Where;
    EXPECT_TRUE(io->Aborting()) << c.Where;
    EXPECT_EQ(io->LastError(), "disk read failed") << c.Where;
  }
}

TEST(FailureReasons, DetectionOfAFailingStreamFindsNothingAndTellsWhy) {
  TFailingStream stream(pwtest::MakeJpeg(16, 16), 0);
  std::string why;
  EXPECT_EQ(DetectStreamFormat(&stream, &why), ioUnknown);
  EXPECT_EQ(why, "disk read failed");
  EXPECT_EQ(stream.Position(), 0);
  // An earlier reason is not overwritten.
  why = "earlier";
  DetectStreamFormat(&stream, &why);
  EXPECT_EQ(why, "earlier");
}

// A load on the component's own thread has nobody to raise to: what it raised is LastError.
TEST(FailureReasons, AnAsynchronousLoadThatRaisesLeavesItsReasonInLastError) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("a.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(32, 24)));
  TPWBitmap bmp;
  TPixwellIO io;
  io.SetAttachedPWBitmap(&bmp);
  io.SetAsyncMode(true);
  io.OnFinishWork = [](TObject*) { throw EPWException("finish handler failed"); };
  ASSERT_TRUE(io.LoadFromFileJpeg(f));
  io.WaitThreads(false);
  EXPECT_EQ(bmp.Width(), 32);
  EXPECT_EQ(io.LastError(), "finish handler failed");
  io.SetAttachedPWBitmap(nullptr);
}
