// The window's workers with several decode jobs: the strip gets what one job gives it, frame for
// frame and pixel for pixel, and closing the window, "Flash Display" clearing the strip and a
// folder that vanishes mid-way behave as with one job.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pw_form1.h"
#include "text/pw_helpers.h"
#include "app/pw_workers.h"
#include "app_test_util.h"
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_settings.h"
#include "common/pw_jpeg_fixtures.h"
#include "mview/pw_multibitmap.h"
#include "platform/pw_classes.h"
#include "platform/pw_system.h"
#include "platform/temp_folder.h"

namespace {

struct TEntry {
  std::string Name;
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  bool operator==(const TEntry&) const = default;
};

std::vector<uint8_t> PixelsOf(TPWBitmap& B) {
  std::vector<uint8_t> px;
  const size_t row = static_cast<size_t>(B.Width()) * 3;
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* p = B.GetScanline(y);
    px.insert(px.end(), p, p + row);
  }
  return px;
}

std::vector<TEntry> StripEntries() {
  std::vector<TEntry> entries;
  TPixwellMView* strip = Form1->PixwellMView1;
  for (int i = 0; i < strip->ImageCount(); ++i) {
    TPWBitmap b;
    EXPECT_TRUE(strip->PWMBitmap()->CopyToBitmap(i, &b)) << i;
    entries.push_back({strip->ImageFileName(i), b.Width(), b.Height(), PixelsOf(b)});
  }
  return entries;
}

// The entry the folder worker makes of Name for the view's current size.
TEntry WorkerEntry(const std::string& Name) {
  int w = 0, h = 0;
  FitBoxOfClientSize(Form1->PixwellView1->ClientWidth(), Form1->PixwellView1->ClientHeight(),
                     LeastFitBox(), w, h);
  TPWBitmap b;
  EXPECT_TRUE(LoadWorkerThumbnail(&b, Name, w, h)) << Name;
  return {Name, b.Width(), b.Height(), PixelsOf(b)};
}

// The names the workers list, in listing order.
std::vector<std::string> Listed(const std::string& Folder) {
  TStringList list;
  ListImageFiles(JpegMaskOf(Folder), list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

void WriteJpegs(const std::string& Folder, int Count, int W, int H) {
  for (int i = 0; i < Count; ++i) {
    pwtest::TJpegFixtureOptions o;
    o.Width = W + (i * 29) % 160;
    o.Height = H + (i * 17) % 120;
    o.Seed = static_cast<uint32_t>(i + 1);
    ASSERT_TRUE(pwtest::WriteJpegFile(Folder + "img" + std::to_string(i) + ".jpg", o));
  }
}

class FormDecodeJobs : public ::testing::Test {
protected:
  void SetUp() override {
    fSaved = PWGlobalSettings().ThumbnailDecodeThreads;
    Form1 = new TForm1(nullptr);
    Form1->Show();
    ASSERT_TRUE(pwtest::PumpUntil([&] { return fBoxes.Count() >= 1; }));
  }
  void TearDown() override {
    delete Form1;
    EXPECT_EQ(TThread::RunningCount(), 0);
    EXPECT_EQ(pwtest::OpenStripStoreFiles(), 0);
    PWGlobalSettings().ThumbnailDecodeThreads = fSaved;
  }
  static bool Idle() {
    return Form1->RunningWorkers() == 0 && Form1->OpenFolder1->Enabled() &&
           Form1->FlashDisplay1->Enabled();
  }
  static void StartOpenFolder(const std::string& Folder, int Jobs) {
    PWGlobalSettings().ThumbnailDecodeThreads = Jobs;
    Form1->Folder1->SetText(Folder);
    Form1->OpenFolder1Click(Form1->OpenFolder1);
  }
  static bool StripHolds(int Count) { return Form1->PixwellMView1->ImageCount() >= Count; }

  TempFolder fDir;
  pwtest::TRecordedBoxes fBoxes;
  int fSaved = 1;
};

}  // namespace

TEST_F(FormDecodeJobs, EightJobsFillTheStripAsOneJobDoes) {
  WriteJpegs(fDir.Path(), 30, 160, 120);
  fDir.File("img4.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x55'));
  fDir.File("img17.jpg", "");
  ASSERT_EQ(symlink((fDir.Path() + "gone-long-ago").c_str(), (fDir.Path() + "gone.jpg").c_str()), 0);
  fDir.Folder("x.jpg");
  fDir.File("other.png", "x");

  StartOpenFolder(fDir.Path(), 1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  const std::vector<TEntry> one = StripEntries();
  const std::string panels1 = Form1->StatusBar1->Panel(1).Text + "|" + Form1->StatusBar1->Panel(2).Text;

  StartOpenFolder(fDir.Path(), 8);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  const std::vector<TEntry> eight = StripEntries();
  ASSERT_EQ(one.size(), 28u);  // the damaged, the empty, the dangling link and the folder left out
  ASSERT_EQ(eight.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(eight[i] == one[i]) << one[i].Name;
  EXPECT_EQ(Form1->StatusBar1->Panel(1).Text + "|" + Form1->StatusBar1->Panel(2).Text, panels1);
  // And each frame is its own file's thumbnail.
  for (const TEntry& e : eight) EXPECT_TRUE(WorkerEntry(e.Name) == e) << e.Name;
}

// "Flash Display" started while the folder job fills the strip leaves the strip to that job:
// it ends with every file of the folder, in order and each with its own picture, none of the
// thumbnails made before the click dropped.
TEST_F(FormDecodeJobs, FlashDisplayDuringAFolderLoadKeepsEveryThumbnailOfTheLoad) {
  WriteJpegs(fDir.Path(), 80, 240, 180);
  const std::vector<std::string> names = Listed(fDir.Path());
  StartOpenFolder(fDir.Path(), 8);
  ASSERT_TRUE(pwtest::PumpUntil([] { return StripHolds(3); }));
  ASSERT_LT(Form1->PixwellMView1->ImageCount(), static_cast<int>(names.size()));
  Form1->FlashDisplay1Click(Form1->FlashDisplay1);
  EXPECT_GE(Form1->PixwellMView1->ImageCount(), 3);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  const std::vector<TEntry> entries = StripEntries();
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Name, names[i]);
    EXPECT_TRUE(WorkerEntry(entries[i].Name) == entries[i]) << entries[i].Name;
  }
  EXPECT_EQ(Form1->StatusBar1->Panel(2).Text, "Selected: 0");
  EXPECT_TRUE(Form1->OpenFolder1->Enabled());
  EXPECT_TRUE(Form1->FlashDisplay1->Enabled());
}

// The folder disappears while it loads: the job ends, and what reached the strip is in listing
// order with each file's own picture.
TEST_F(FormDecodeJobs, AFolderVanishingWhileItLoadsEndsTheJobWithPairedFrames) {
  WriteJpegs(fDir.Path(), 120, 240, 180);
  const std::vector<std::string> names = Listed(fDir.Path());
  StartOpenFolder(fDir.Path(), 1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  const std::vector<TEntry> full = StripEntries();
  ASSERT_EQ(full.size(), names.size());

  StartOpenFolder(fDir.Path(), 8);
  ASSERT_TRUE(pwtest::PumpUntil([] { return StripHolds(3); }));
  std::filesystem::remove_all(fDir.Path());
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  const std::vector<TEntry> got = StripEntries();
  EXPECT_LT(got.size(), names.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == full[i]) << full[i].Name;
}

// Closing the window while both workers run with eight decode jobs each: the workers stop and
// are awaited, their queued files are dropped, and the strip's files go with the window.
TEST_F(FormDecodeJobs, ClosingWhileBothWorkersRunEndsCleanly) {
  WriteJpegs(fDir.Path(), 200, 320, 240);
  StartOpenFolder(fDir.Path(), 8);
  ASSERT_TRUE(pwtest::PumpUntil([] { return StripHolds(5); }));
  Form1->FlashDisplay1Click(Form1->FlashDisplay1);
  ASSERT_TRUE(pwtest::PumpUntil([] { return StripHolds(2); }));
  EXPECT_EQ(Form1->RunningWorkers(), 2);
  Form1->Close();
  EXPECT_TRUE(Form1->Closing());
  EXPECT_EQ(Form1->RunningWorkers(), 0);
  EXPECT_EQ(TThread::RunningCount(), 0);
  EXPECT_LT(Form1->PixwellMView1->ImageCount(), 200);
  EXPECT_EQ(fBoxes.Count(), 1u);  // the notice only
}
