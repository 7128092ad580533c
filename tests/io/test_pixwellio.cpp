/*
 * Checks how TPixwellIO loads images: which reader a file gets, what the attached view is told,
 * how failures are reported, and how loads behave on a thread of their own. Most tests write a
 * small generated file into a scratch directory, load it through a component joined to a recording
 * view, and then compare the bitmap, the parameters and the recorded notifications. Further tests
 * cover which of component, view and bitmap may go first. Tests that load on a thread call
 * WaitThreads before they read the bitmap, because the load fills it from that thread.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "common/pw_image_fixtures.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"
#include "io/pw_registry.h"
#include "bitmap/pw_settings.h"
#include "platform/no_room_for_a_thread.h"
#include "platform/pw_stream.h"

using pwtest::TBytes;

namespace {

// A view as the component sees it: it records every notification.
class TRecordingView : public IPWIOOwner {
public:
  TPWBitmap Bitmap;
  // Kept in order of arrival, so a test can compare the whole sequence or count one kind. Nothing
  // guards it, so it suits only notifications made on the test's own thread.
  std::vector<TPWIOWorkType> Notes;
  int Updates = 0;
  bool UpdateRaises = false;  // the view's image-change handling fails

  TPWBitmap* IOOwnerBitmap() override { return &Bitmap; }
  bool IOOwnerHasParent() const override { return true; }
  // A load on the caller's thread has to call the view directly, so a posted message fails the
  // test. TAsyncView replaces this with a version that accepts posts.
  void IOOwnerPostMessage(uint32_t, intptr_t, intptr_t) override { ADD_FAILURE() << "posted from the caller's thread"; }
  TPWBitmap* IOOwnerPrepareTarget(bool) override { return &Bitmap; }
  void IOOwnerSetModified(bool) override {}
  // The count goes up before the throw, so an update that fails is still seen as having been
  // called once.
  void IOOwnerUpdateFromIO() override {
    ++Updates;
    if (UpdateRaises) throw EPWException("handler fault");
  }
  void IOOwnerIONotify(TPWIOWorkType w) override { Notes.push_back(w); }
  void IOOwnerSetProgressTask(TPWTask) override {}
  // The result is just a non-null token. The callback is dropped, so this view cannot announce a
  // change of bitmap; TSwitchingView keeps its callback for that purpose.
  void* IOOwnerAddBitmapChangeCallback(std::function<void()>) override { return this; }
  void IOOwnerRemoveBitmapChangeCallback(void*) override {}

  int Count(TPWIOWorkType w) const { return static_cast<int>(std::count(Notes.begin(), Notes.end(), w)); }
};

// Joins a component to a recording view and counts its events. The counts add up over successive
// loads, so tests that expect an exact number use a fresh rig for each file. The handlers capture
// this, which means a rig must stay where it was built.
struct TLoadRig {
  TRecordingView View;
  TPixwellIO IO;
  int Finished = 0;
  int Progress100 = 0;
  TLoadRig() {
    IO.SetAttachedPixwell(&View);
    IO.OnFinishWork = [this](TObject*) { ++Finished; };
    // Adds 1 only for a report of exactly 100, so reports of 0, 50 and 100 leave the counter at 1
    // and a second report of completion would make it 2.
    IO.OnProgress = [this](TObject*, int per) { Progress100 += per == 100; };
  }
  // Detaches while both members still exist. IO is then destroyed before View, because members go
  // in reverse order of declaration.
  ~TLoadRig() { IO.SetAttachedPWBitmap(nullptr); }
  TPWBitmap& Bitmap() { return View.Bitmap; }
};

}  // namespace

class PixwellIOLoad : public ::testing::Test {
protected:
  pwtest::TScratchDir dir;
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns a string. After a failed write the path is still returned, and the load that
  // follows fails as well.
  std::string Jpeg(const std::string& name, int w, int h) {
    const std::string f = dir.File(name);
    EXPECT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(w, h)));
    return f;
  }
};

TEST_F(PixwellIOLoad, JpegThroughTheDispatchWithOneNotificationEach) {
  TLoadRig rig;
  ASSERT_TRUE(rig.IO.LoadFromFile(Jpeg("a.jpg", 64, 48), true));
  EXPECT_FALSE(rig.IO.Aborting());
  EXPECT_EQ(rig.Bitmap().Width(), 64);
  EXPECT_EQ(rig.IO.Params()->FileType(), ioJPEG);
  EXPECT_EQ(rig.IO.Params()->Filename(), dir.File("a.jpg"));
  EXPECT_EQ(rig.View.Count(pwftBeforeLoad), 1);
  EXPECT_EQ(rig.View.Count(pwftAfterLoad), 1);
  EXPECT_EQ(rig.View.Count(pwftAborted), 0);
  EXPECT_EQ(rig.View.Updates, 1);
  EXPECT_EQ(rig.Finished, 1);
  EXPECT_EQ(rig.Progress100, 1);
}

// What the view's update raises is no fault of the file: on either reader it reaches the caller,
// after the end notification, with the image read.
TEST_F(PixwellIOLoad, ViewUpdateFaultReachesTheCallerAfterTheEndNotification) {
  const std::string png = dir.File("p.png");
  ASSERT_TRUE(pwtest::WriteFixture(png, "png", 17, 11, pwtest::fkRGB));
  // A new rig for each file starts the counts at zero; both images are 17 pixels wide, so one set
  // of checks serves both readers.
  for (const std::string& f : {Jpeg("a.jpg", 17, 11), png}) {
    TLoadRig rig;
    rig.View.UpdateRaises = true;
    EXPECT_THROW(rig.IO.LoadFromFile(f, true), EPWException) << f;
    EXPECT_EQ(rig.Bitmap().Width(), 17) << f;
    EXPECT_EQ(rig.View.Updates, 1) << f;
    EXPECT_EQ(rig.View.Count(pwftAfterLoad), 1) << f;
    EXPECT_EQ(rig.Finished, 1) << f;
    EXPECT_EQ(rig.Progress100, 1) << f;
  }
}

TEST_F(PixwellIOLoad, OtherFormatsThroughTheDispatch) {
  struct TCase {
    const char* Name;
    const char* Format;
    TIOFileType Type;
  };
  const TCase cases[] = {
      {"p.png", "png", ioPNG}, {"b.bmp", "bmp", ioBMP}, {"t.tif", "tiff", ioTIFF},
      {"m.ppm", "ppm", ioPXM}, {"w.wbmp", "wbmp", ioWBMP},
  };
  for (const auto& c : cases) {
    TLoadRig rig;
    const std::string f = dir.File(c.Name);
    // The WBMP case gets a mono fixture, and the pixel check below leaves it out because it reads
    // the row as TRGB values.
    ASSERT_TRUE(pwtest::WriteFixture(f, c.Format, 17, 11, c.Type == ioWBMP ? pwtest::fkMono : pwtest::fkRGB));
    ASSERT_TRUE(rig.IO.LoadFromFile(f, true)) << c.Name;
    EXPECT_EQ(rig.Bitmap().Width(), 17) << c.Name;
    EXPECT_EQ(rig.IO.Params()->FileType(), c.Type) << c.Name;
    EXPECT_EQ(rig.View.Count(pwftBeforeLoad), 1) << c.Name;
    EXPECT_EQ(rig.View.Count(pwftAfterLoad), 1) << c.Name;
    if (c.Type != ioWBMP) {
      // Column 16 of row 10 is the last pixel of a 17 x 11 image, so a wrong row order or row
      // length is likely to show here.
      const TRGB p = reinterpret_cast<const TRGB*>(rig.Bitmap().GetScanline(10))[16];
      EXPECT_EQ(p.r, pwtest::TestR(16, 10)) << c.Name;
    }
  }
  TLoadRig gif;
  const std::string g = dir.File("anim.gif");
  ASSERT_TRUE(pwtest::WriteGif(g, 5, 4, {0x112233, 0x445566}));
  // The suffix counts from 0, so "::1" asks for the second frame. That frame is 0x445566 and gives
  // a red of 0x44; the first frame would give 0x11.
  ASSERT_TRUE(gif.IO.LoadFromFile(g + "::1", true));
  EXPECT_EQ(gif.IO.Params()->ImageIndex(), 1);
  EXPECT_EQ(gif.IO.Params()->FileType(), ioGIF);
  EXPECT_EQ(reinterpret_cast<const TRGB*>(gif.Bitmap().GetScanline(0))[0].r, 0x44);
}

TEST_F(PixwellIOLoad, ImageIndexSuffix) {
  TLoadRig rig;
  const std::string f = Jpeg("i.jpg", 8, 8);
  // The file is a plain JPEG, yet index 2 does not make the load fail: it is cut from the name and
  // stored in both index parameters.
  ASSERT_TRUE(rig.IO.LoadFromFile(f + "::2", true));
  EXPECT_EQ(rig.IO.Params()->ImageIndex(), 2);
  EXPECT_EQ(rig.IO.Params()->TIFF_ImageIndex(), 2);
  // Text that is no number gives index 0. Using the same rig shows that the 2 from the previous
  // load is replaced.
  ASSERT_TRUE(rig.IO.LoadFromFile(f + "::abc", true));
  EXPECT_EQ(rig.IO.Params()->ImageIndex(), 0);

  // The number must fit an int and fill the whole suffix: 2147483647 is kept, while 2147483648 and
  // "12x" give 0. The name ends at the first "::", so "a.tif::1::2" yields "a.tif", and the
  // remaining "1::2" is no number and gives 0.
  const std::pair<const char*, int> suffixes[] = {
      {"a.tif::2147483647", 2147483647}, {"a.tif::-3", -3}, {"a.tif::2147483648", 0},
      {"a.tif::12x", 0}, {"a.tif::", 0}, {"a.tif::1::2", 0}};
  for (auto [name, expected] : suffixes) {
    // Starts at -1, a value no case expects, so an index that was never written is noticed.
    int index = -1;
    EXPECT_EQ(TPixwellIO::SplitImageIndex(name, index), "a.tif") << name;
    EXPECT_EQ(index, expected) << name;
  }
}

TEST_F(PixwellIOLoad, JpegUnderAnotherExtension) {
  const std::string f = Jpeg("photo.png", 24, 16);
  TLoadRig rig;
  EXPECT_TRUE(rig.IO.LoadFromFile(f, true));
  EXPECT_EQ(rig.IO.Params()->FileType(), ioJPEG);
  EXPECT_EQ(rig.Bitmap().Width(), 24);
  // The PNG attempt and the JPEG read each report once.
  EXPECT_EQ(rig.View.Count(pwftBeforeLoad), 2);
  EXPECT_EQ(rig.View.Count(pwftAfterLoad), 2);

  // With false, the failed PNG attempt is final and the JPEG content is not tried.
  TLoadRig strict;
  EXPECT_FALSE(strict.IO.LoadFromFile(f, false));
  EXPECT_TRUE(strict.IO.Aborting());
}

TEST_F(PixwellIOLoad, NoReaderSendsOnlyAborted) {
  const std::string f = dir.File("data.xyz");
  ASSERT_TRUE(pwtest::WriteBytes(f, TBytes(100, 7)));
  // A file no reader accepts gives the same outcome with or without the content check. Comparing
  // the whole list proves that no begin or end notification accompanies the abort, while the
  // finish event still comes once.
  for (bool check : {false, true}) {
    TLoadRig rig;
    EXPECT_FALSE(rig.IO.LoadFromFile(f, check));
    EXPECT_TRUE(rig.IO.Aborting());
    EXPECT_EQ(rig.View.Notes, std::vector<TPWIOWorkType>{pwftAborted}) << check;
    EXPECT_EQ(rig.Finished, 1);
  }
  TLoadRig rig;
  EXPECT_FALSE(rig.IO.LoadFromFile("http://example.com/a.jpg", true));
  // The explicit types pick the overload that takes a file type instead of the one that takes a
  // bool.
  EXPECT_FALSE(rig.IO.LoadFromFile(std::string(""), TIOFileType{ioJPEG}));
  EXPECT_FALSE(rig.IO.LoadFromFileFormat(Jpeg("z.jpg", 4, 4), ioUnknown));
  EXPECT_TRUE(rig.IO.Aborting());
  // Covers all three refusals above, since they share one rig: none of them got as far as starting
  // a read.
  EXPECT_EQ(rig.View.Count(pwftBeforeLoad), 0);
}

// A device path is handed to the device copy, which this build cannot make: the load fails
// quietly, with no notification, finish event or progress, under either entry.
TEST_F(PixwellIOLoad, DevicePathsFailWithoutNotification) {
  struct TCase {
    const char* Name;
    bool ByType;
  } cases[] = {
      {"WPD:/device/a.jpg", false},
      {"WPD:/device/a.jpg", true},
      {"\\\\?\\usb#vid_1234/a.jpg", false},
  };
  for (const TCase& c : cases) {
    TLoadRig rig;
    const bool ok = c.ByType ? rig.IO.LoadFromFile(std::string(c.Name), TIOFileType{ioJPEG})
                             : rig.IO.LoadFromFile(std::string(c.Name), true);
    EXPECT_FALSE(ok) << c.Name;
    EXPECT_TRUE(rig.IO.Aborting()) << c.Name;
    EXPECT_TRUE(rig.View.Notes.empty()) << c.Name;
    // This differs from a file without a reader, where the finish event does come. Here the caller
    // learns of the failure only from the result, Aborting and LastError.
    EXPECT_EQ(rig.Finished, 0) << c.Name;
    EXPECT_EQ(rig.Progress100, 0) << c.Name;
    EXPECT_FALSE(rig.IO.LastError().empty()) << c.Name;
  }
}

TEST_F(PixwellIOLoad, WicShortcutOnlyAtFullScale) {
  const std::string f = Jpeg("s.jpg", 80, 60);
  TLoadRig rig;
  rig.IO.SetWicFastLoading(true);
  // Fast loading is already on, but a scale to be calculated keeps the native reader in use. This
  // load comes first, while the codec name is still unset, so an empty name is proof that the
  // imaging component was not used.
  rig.IO.Params()->SetJPEG_Scale(ioJPEG_AUTOCALC);
  ASSERT_TRUE(rig.IO.LoadFromFile(f, true));
  EXPECT_TRUE(rig.IO.Params()->WIC_CodecInfo().Name.empty()) << "the native reader ran";
  rig.IO.Params()->SetJPEG_Scale(ioJPEG_FULLSIZE);
  ASSERT_TRUE(rig.IO.LoadFromFile(f, true));
  EXPECT_FALSE(rig.IO.Params()->WIC_CodecInfo().Name.empty()) << "the imaging component ran";
  EXPECT_EQ(rig.Bitmap().Width(), 80);
}

TEST_F(PixwellIOLoad, WicReadTurnsTheImageWhenAsked) {
  const std::string f = dir.File("o.jpg");
  // Orientation 6 asks for a quarter turn, so the 30 x 20 picture has to arrive as 20 x 30.
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::WithExifOrientation(pwtest::MakeJpeg(30, 20), 6)));
  TLoadRig rig;
  rig.IO.Params()->SetEnableAdjustOrientation(true);
  ASSERT_TRUE(rig.IO.LoadFromFileWIC(f, ioJPEG));
  EXPECT_EQ(rig.Bitmap().Width(), 20);
  EXPECT_EQ(rig.Bitmap().Height(), 30);
  // The parameters keep the width stored in the file, while the bitmap has the turned size. The
  // orientation becomes 1, which means upright, so the image is not turned a second time later.
  EXPECT_EQ(rig.IO.Params()->Width(), 30);
  EXPECT_EQ(rig.IO.Params()->EXIF_Orientation(), 1);
}

TEST_F(PixwellIOLoad, BadFilesFailWithoutException) {
  TBytes jpeg = pwtest::MakeJpeg(64, 64);
  TBytes damaged = jpeg;
  // The frame header's length no longer matches its component count.
  for (size_t i = 0; i + 3 < damaged.size(); ++i) {
    if (damaged[i] == 0xFF && damaged[i + 1] == 0xC0) {
      damaged[i + 3] = 5;
      break;
    }
  }
  // The first two thirds keep the headers and part of the picture. Such a file still loads: the
  // missing end is a warning, not a failure.
  TBytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
  struct TCase {
    const char* Name;
    TBytes Data;
    bool Result;
    // Compared with LastError as a whole, so a load that succeeds must leave it empty.
    std::string Reason;
  };
  const TCase cases[] = {
      {"damaged.jpg", damaged, false, "Bogus marker length"},  // the decoder's own text
      {"empty.jpg", {}, false, "Not a JPEG file: no start of image"},
      {"noise.png", TBytes(500, 0x33), false, "Not a PNG image"},
      {"empty.gif", {}, false, "empty file"},
      {"noise.xyz", TBytes(500, 0x33), false, "unknown format"},
      {"cut.jpg", cut, true, ""},
  };
  for (const auto& c : cases) {
    const std::string f = dir.File(c.Name);
    ASSERT_TRUE(pwtest::WriteBytes(f, c.Data));
    TLoadRig rig;
    bool r = false;
    EXPECT_NO_THROW(r = rig.IO.LoadFromFile(f, true)) << c.Name;
    EXPECT_EQ(r, c.Result) << c.Name;
    EXPECT_EQ(rig.IO.Aborting(), !c.Result) << c.Name;
    EXPECT_EQ(rig.IO.LastError(), c.Reason) << c.Name;
  }
  // One rig is used for several loads in a row, to show that neither a failure nor its text
  // carries over into the next load.
  TLoadRig rig;
  ASSERT_TRUE(rig.IO.LoadFromFile(dir.File("cut.jpg"), true));
  EXPECT_GT(rig.IO.Params()->JPEG_WarningTot(), 0);
  EXPECT_EQ(rig.IO.Params()->JPEG_WarningText(), "Premature end of JPEG file");
  // The next load starts without the previous reason.
  EXPECT_FALSE(rig.IO.LoadFromFile(dir.File("damaged.jpg"), true));
  EXPECT_FALSE(rig.IO.LastError().empty());
  EXPECT_TRUE(rig.IO.LoadFromFile(dir.File("cut.jpg"), true));
  EXPECT_EQ(rig.IO.LastError(), "");
  // The bitmap has the full declared height even though the data stopped early.
  EXPECT_EQ(rig.Bitmap().Height(), 64);
}

TEST_F(PixwellIOLoad, WicEntryRaisesReadErrorOnAnEmptyResult) {
  const std::string f = dir.File("noise.png");
  ASSERT_TRUE(pwtest::WriteBytes(f, TBytes(500, 0x33)));
  TLoadRig rig;
  // LoadFromFile returns false for the same bytes, but this entry throws. The end notification is
  // sent all the same.
  EXPECT_THROW(rig.IO.LoadFromFileWIC(f, ioPNG), EPWException);
  EXPECT_EQ(rig.View.Count(pwftAfterLoad), 1);
}

TEST_F(PixwellIOLoad, MissingFileRaises) {
  TLoadRig rig;
  // A file that cannot be opened raises, unlike one with bad content, which returns false. The
  // reason is also kept in LastError, for the JPEG and the PNG name alike.
  EXPECT_THROW(rig.IO.LoadFromFile(dir.File("gone.jpg"), true), EFOpenError);
  EXPECT_EQ(rig.IO.LastError(), "Cannot open file \"" + dir.File("gone.jpg") + "\". No such file or directory");
  EXPECT_THROW(rig.IO.LoadFromFile(dir.File("gone.png"), true), EFOpenError);
  EXPECT_EQ(rig.IO.LastError(), "Cannot open file \"" + dir.File("gone.png") + "\". No such file or directory");
}

// A named pipe called like a picture (no writer: opening it for reading would wait forever) and
// a device behind a picture's name are refused at once.
TEST_F(PixwellIOLoad, PipesAndDevicesAreRefusedWithoutBlocking) {
  const std::string fifo = dir.File("z.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero.jpg");
  // The link has a picture's name but leads to an endless device, so a check of the name or of the
  // link itself would not be enough.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& f : {fifo, zero}) {
    TLoadRig rig;
    EXPECT_THROW(rig.IO.LoadFromFile(f, true), EFOpenError) << f;
    EXPECT_EQ(rig.IO.LastError(), "Cannot open file \"" + f + "\". It is not a regular file");
    EXPECT_TRUE(rig.Bitmap().IsEmpty());
  }
}

// A few dozen bytes declaring 16000 x 16000 pixels: refused before the imaging component
// decodes (and allocates) anything.
TEST_F(PixwellIOLoad, TinyImagesDeclaringHugeSizesAreRefused) {
  // Appends the low byte first: 16000 is 0x3E80 and is written as 80 3E. le32 builds on this with
  // the low half first.
  auto le16 = [](TBytes& b, unsigned v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto le32 = [&](TBytes& b, uint32_t v) { le16(b, v & 0xFFFF); le16(b, v >> 16); };
  TBytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  le16(gif, 16000);
  le16(gif, 16000);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour table
  gif.push_back(0x2C);
  le32(gif, 0);
  le16(gif, 16000);
  le16(gif, 16000);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  // Guards the hand-built layout: 6 + 4 + 9 + 1 + 4 + 4 + 7 = 35 bytes. A slip in one of the
  // pieces would otherwise have the load refused for a different reason.
  ASSERT_EQ(gif.size(), 35u);
  TBytes bmp = {'B', 'M'};
  le32(bmp, 118);
  le32(bmp, 0);
  le32(bmp, 54);
  le32(bmp, 40);
  le32(bmp, 16000);
  le32(bmp, 16000);
  le16(bmp, 1);
  le16(bmp, 32);
  for (int i = 0; i < 6; ++i) le32(bmp, 0);
  // The headers above take 54 bytes, so this leaves 64 bytes of pixel data, where 16000 x 16000
  // pixels of 4 bytes would need 1,024,000,000.
  bmp.resize(118, 0x7F);
  // The first entry spells out the pair type because the list's element type is deduced from it;
  // the second is converted to match.
  for (const auto& [name, bytes] : {std::pair<const char*, TBytes>{"huge.gif", gif}, {"huge.bmp", bmp}}) {
    const std::string f = dir.File(name);
    ASSERT_TRUE(pwtest::WriteBytes(f, bytes));
    TLoadRig rig;
    EXPECT_FALSE(rig.IO.LoadFromFile(f, true)) << name;
    EXPECT_TRUE(rig.Bitmap().IsEmpty()) << name;
    EXPECT_EQ(rig.IO.LastError(), "Image data too small for the declared image size of 16000 x 16000")
        << name;
  }
}

TEST_F(PixwellIOLoad, CallersBitmapSurvivesTheComponent) {
  TPWBitmap bmp;
  {
    // The component dies at the end of this block, before the bitmap is checked. It must not free
    // a bitmap that belongs to the caller.
    std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bmp));
    EXPECT_EQ(io->Params()->Width(), 0);
    ASSERT_TRUE(io->LoadFromFile(Jpeg("c.jpg", 33, 22), true));
  }
  EXPECT_EQ(bmp.Width(), 33);
  EXPECT_EQ(bmp.Height(), 22);
}

TEST_F(PixwellIOLoad, StreamWithTheLibraryHeader) {
  const TBytes jpeg = pwtest::MakeJpeg(16, 8);
  TMemoryStream ms;
  uint8_t header[12] = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
  const uint32_t len = static_cast<uint32_t>(jpeg.size());
  // The length goes in with its low byte first, at offsets 8 to 11: 300 would be stored as 2C 01
  // 00 00.
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(len >> (8 * i));
  ms.WriteBuffer(header, 12);
  ms.WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  // Bytes after the image show that the reader respects the stored length: the position must end
  // at 12 plus the JPEG's size, not at the end of the stream.
  ms.WriteBuffer("TRAILER", 7);
  ms.SetPosition(0);
  TPWBitmap bmp;
  std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bmp));
  ASSERT_TRUE(io->LoadFromStreamJpeg(&ms));
  EXPECT_EQ(bmp.Width(), 16);
  EXPECT_EQ(ms.Position(), 12 + static_cast<int64_t>(jpeg.size()));

  TMemoryStream tiny;
  // Four bytes are less than the 12-byte header, and the answer must be false, not an exception.
  tiny.WriteBuffer("JFIF", 4);
  tiny.SetPosition(0);
  EXPECT_FALSE(io->LoadFromStreamJpeg(&tiny));
}

TEST(PixwellIOAttach, ViewFreedFirstLeavesNoDanglingLink) {
  // Unlike the other views here, this one is also a TComponent, and its destruction alone has to
  // clear the links the component holds.
  struct TComponentView : TComponent, TRecordingView {
    TComponentView() : TComponent(nullptr) {}
  };
  pwtest::TScratchDir dir;
  const std::string f = dir.File("v.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(8, 8)));
  TPixwellIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  auto view = std::make_unique<TComponentView>();
  io.SetAttachedPixwell(view.get());
  ASSERT_TRUE(io.LoadFromFile(f, TIOFileType{ioJPEG}));
  view.reset();
  EXPECT_EQ(io.AttachedPixwell(), nullptr);
  EXPECT_EQ(io.AttachedPWBitmap(), nullptr);
  // The first load has already raised the event, so the count is cleared before checking that a
  // load without a target raises none.
  finished = 0;
  EXPECT_FALSE(io.LoadFromFile(f, TIOFileType{ioJPEG})) << "no target bitmap";
  EXPECT_EQ(finished, 0);
  TPWBitmap bmp;
  io.SetAttachedPWBitmap(&bmp);
  EXPECT_TRUE(io.LoadFromFile(f, true));
  EXPECT_EQ(bmp.Width(), 8);
}

TEST(PixwellIOAttach, AttachingTheOwnBitmapKeepsIt) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("own.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(12, 10)));
  TPixwellIO io;
  TPWBitmap* own = io.AttachedPWBitmap();
  // Attaches the bitmap the component made for itself. A setter that frees the old bitmap before
  // taking the new one would be left holding a dead pointer.
  io.SetAttachedPWBitmap(own);
  ASSERT_EQ(io.AttachedPWBitmap(), own);
  ASSERT_TRUE(io.LoadFromFile(f, true));
  EXPECT_EQ(own->Width(), 12);
}

TEST(PixwellIOAttach, ViewWithoutBitmapIsRefused) {
  struct TNoBitmapView : TRecordingView {
    TPWBitmap* IOOwnerBitmap() override { return nullptr; }
  } view;
  TPixwellIO io;
  // The refusal comes when the view is attached, before a load could meet the null bitmap.
  EXPECT_THROW(io.SetAttachedPixwell(&view), EPWException);
}

TEST(PixwellIOAsync, ViewThatLoadsAsynchronouslyGetsPostedMessages) {
  struct TAsyncView : TRecordingView {
    std::mutex Lock;
    std::vector<std::pair<uint32_t, intptr_t>> Posted;
    // This answer alone makes LoadFromFile use a thread; the test never calls SetAsyncMode.
    bool IOOwnerLoadsAsyncOnLayer0() const override { return true; }
    // Runs on the load's thread, hence the lock. The work type arrives in WParam, so it is stored
    // next to the message number.
    void IOOwnerPostMessage(uint32_t Msg, intptr_t WParam, intptr_t) override {
      std::lock_guard<std::mutex> g(Lock);
      Posted.emplace_back(Msg, WParam);
    }
  } view;
  pwtest::TScratchDir dir;
  const std::string f = dir.File("async.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(40, 30)));
  TPixwellIO io;
  io.SetAttachedPixwell(&view);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_TRUE(io.LoadFromFile(f, true));
  // Once this returns the worker has ended, so the checks below can read Posted without taking the
  // lock.
  io.WaitThreads(false);
  EXPECT_FALSE(io.AsyncMode()) << "the mode is restored after the dispatch";
  EXPECT_EQ(view.Bitmap.Width(), 40);
  // The order is part of the check: the update comes between the begin and end notifications, and
  // the finish message is last.
  const std::vector<std::pair<uint32_t, intptr_t>> expected = {
      {PW_IO_WORKNOTIFY, pwftBeforeLoad}, {PW_IO_UPDATE, 0}, {PW_IO_WORKNOTIFY, pwftAfterLoad},
      {PW_IO_FINISHWORK, 0}};
  EXPECT_EQ(view.Posted, expected);
  EXPECT_TRUE(view.Notes.empty()) << "no direct call from the worker";
  EXPECT_EQ(finished, 0) << "the finish event travels as a message";
  io.SetAttachedPWBitmap(nullptr);
}

TEST(PixwellIOEngine, JpegEngineSetToTheImagingComponent) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("e.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(48, 40)));
  TPWBitmap bmp;
  std::unique_ptr<TPixwellIO> io(TPixwellIO::CreateFromBitmap(&bmp));
  // The engine setting is global, so it is put back before the first ASSERT, which could leave the
  // test early and let the setting leak into other tests. That is why the result waits in ok.
  PWIOSettings().JPEGEngine = pwenWIC;
  const bool ok = io->LoadFromFile(f, true);
  PWIOSettings().JPEGEngine = pwenAuto;
  ASSERT_TRUE(ok);
  EXPECT_EQ(bmp.Width(), 48);
  EXPECT_EQ(io->Params()->FileType(), ioJPEG);
  EXPECT_FALSE(io->Params()->WIC_CodecInfo().Name.empty());
}

// A thread that cannot be created (here: no address space left for its stack) raises from the
// load, and the component's thread lock is free again afterwards.
TEST(PixwellIOAsync, ThreadThatCannotStartLeavesTheLockFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizers' shadow memory";
#else
  // In this style the child process runs the test binary afresh instead of continuing from a bare
  // fork, which matters because the child starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pwtest::TScratchDir dir;
  const std::string f = dir.File("a.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(32, 32)));
  // The body runs in a child process, so the address-space limit cannot harm other tests. The exit
  // code names the step that failed: 3 if nothing was raised, 4 if the lock was still held after
  // five seconds, 5 if a later load on the caller's thread failed. Ending with _exit also skips
  // the destructor of the future, which would wait forever for a blocked thread.
  EXPECT_EXIT(
      {
        TPWBitmap bmp;
        TPixwellIO io;
        io.SetAttachedPWBitmap(&bmp);
        io.SetAsyncMode(true);
        bool raised = false;
        {
          pwtest::TNoRoomForAThread limit;
          try {
            // The limit lives only in the surrounding block, so it is gone before std::async needs
            // a thread of its own.
            io.LoadFromFileJpeg(f);
          } catch (const std::exception&) {
            raised = true;
          }
        }
        if (!raised) _exit(3);
        auto other = std::async(std::launch::async, [&] { return io.InAsyncThread(); });
        if (other.wait_for(std::chrono::seconds(5)) != std::future_status::ready) _exit(4);
        io.SetAsyncMode(false);
        _exit(io.LoadFromFileJpeg(f) && bmp.Width() == 32 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// Several callers waiting for the same load all return once it ends.
TEST(PixwellIOAsync, EveryWaiterReturnsWhenTheLoadEnds) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("a.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(32, 32)));
  TPWBitmap bmp;
  TPixwellIO io;
  io.SetAttachedPWBitmap(&bmp);
  io.SetAsyncMode(true);
  std::promise<void> release;
  // Shared because std::function needs a handler that can be copied, which a plain future would
  // prevent.
  std::shared_future<void> released = release.get_future().share();
  // Holds the load open until the promise is set, so the waiters have something to wait for
  // however quickly the small image is read.
  io.OnFinishWork = [released](TObject*) { released.wait(); };  // on the load's thread
  ASSERT_TRUE(io.LoadFromFileJpeg(f));
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(std::async(std::launch::async, [&] { io.WaitThreads(false); }));
  // Give them time to be waiting; a waiter that comes later finds nothing to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  // One deadline serves all three waiters, so the checks take at most ten seconds together, not
  // ten each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int returned = 0;
  for (auto& w : waiters) returned += w.wait_until(deadline) == std::future_status::ready;
  EXPECT_EQ(returned, 3);
  // A waiter still waiting is let go by another load's end, so a failure does not hang here.
  io.OnFinishWork = nullptr;
  // A future from std::async blocks in its destructor until its thread ends, so the test cannot
  // leave while a waiter is stuck. Finished futures stay ready, which is why the count starts from
  // zero on each pass.
  while (returned < 3) {
    io.LoadFromFileJpeg(f);
    returned = 0;
    for (auto& w : waiters)
      returned += w.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
  }
  io.WaitThreads(false);
  EXPECT_EQ(bmp.Width(), 32);
}

namespace {

// A view that replaces its bitmap (and tells the component) while a load runs on the
// component's thread; it has no window, so the thread calls it directly.
class TSwitchingView : public IPWIOOwner {
public:
  TPWBitmap A, B;
  // Atomic because the test's thread changes it while the load's thread may be reading it.
  std::atomic<TPWBitmap*> Current{&A};
  // The component's callback, set when the view is attached and emptied when it is detached.
  // Calling it outside that span would throw, as an empty std::function does.
  std::function<void()> Changed;

  TPWBitmap* IOOwnerBitmap() override { return Current.load(); }
  bool IOOwnerHasParent() const override { return false; }
  void IOOwnerPostMessage(uint32_t, intptr_t, intptr_t) override {}
  // Like IOOwnerBitmap, this returns whatever is current at the moment of the call. Two calls
  // during one load can give different bitmaps, so the load has to settle on one target.
  TPWBitmap* IOOwnerPrepareTarget(bool) override { return Current.load(); }
  void IOOwnerSetModified(bool) override {}
  void IOOwnerUpdateFromIO() override {}
  void IOOwnerIONotify(TPWIOWorkType) override {}
  void IOOwnerSetProgressTask(TPWTask) override {}
  void* IOOwnerAddBitmapChangeCallback(std::function<void()> Callback) override {
    Changed = std::move(Callback);
    return this;
  }
  void IOOwnerRemoveBitmapChangeCallback(void*) override { Changed = nullptr; }
};

}  // namespace

// The target pointer and the progress fields are shared between the load's thread and the
// caller's (the ThreadSanitizer job checks the accesses); the load fills the one bitmap it
// took as its target, completely.
TEST(PixwellIOAsync, BitmapSwitchedWhileAThreadLoads) {
  pwtest::TScratchDir dir;
  const std::string f = dir.File("a.jpg");
  ASSERT_TRUE(pwtest::WriteBytes(f, pwtest::MakeJpeg(640, 480)));
  TSwitchingView view;
  TPixwellIO io;
  io.SetAttachedPixwell(&view);
  io.SetAsyncMode(true);
  for (int round = 0; round < 4; ++round) {
    // Empties both bitmaps so that a size left by the previous round cannot satisfy the checks. No
    // load is running here, because each round ends with WaitThreads.
    view.A.FreeImage(true);
    view.B.FreeImage(true);
    view.Current = &view.A;
    view.Changed();
    ASSERT_TRUE(io.LoadFromFileJpeg(f));
    for (int i = 0; i < 200; ++i) {
      // Even steps choose B and odd steps A, so every step is a real change from the one before.
      view.Current = (i % 2) ? &view.A : &view.B;
      view.Changed();
      EXPECT_NE(io.ProgressTask(), pwtSaving);
      EXPECT_NE(io.IEBitmap(), nullptr);
    }
    io.WaitThreads(false);
    // Width and height must both be right in the same bitmap; a load that changed its target
    // halfway could leave neither complete.
    const bool inA = view.A.Width() == 640 && view.A.Height() == 480;
    const bool inB = view.B.Width() == 640 && view.B.Height() == 480;
    EXPECT_TRUE(inA || inB) << round;
    EXPECT_EQ(io.ProgressTask(), pwtUnknown);
  }
  io.SetAttachedPWBitmap(nullptr);
}
