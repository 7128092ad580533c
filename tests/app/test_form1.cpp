// The demo window end to end: the real form with its controls and workers in the offscreen
// platform, message boxes answered by the test hook.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_classes.h"
#include "platform/pw_system.h"
#include "platform/testsupport/pw_testhooks.h"

namespace {

using namespace std::string_literals;

// Runs the demo's main window against temporary folders of generated JPEG files and checks the
// strip, the large view, the status bar panels and the message boxes. TPhotoFolder owns such a
// folder, and FormTest creates the global Form1 for each test and deletes it afterwards. Loading
// happens on worker threads, so a test starts a command, checks what must hold at once, such as a
// disabled button, and then pumps messages until Idle before it reads results. Expected names and
// sizes come from the listing and thumbnail functions instead of fixed lists, because the folder's
// order is not assumed.
class TPhotoFolder {
public:
  TPhotoFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and the
    // string then holds the real name.
    std::string tmpl = GetTempFolder() + "pwapp-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fPath = tmpl;
  }
  ~TPhotoFolder() {
    // The error code keeps the destructor from throwing when the folder is already gone, as after
    // the test case that renames it.
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  std::string Name(const std::string& n) const { return fPath + "/" + n; }
  void Jpeg(const std::string& n, int W, int H, uint32_t Seed = 1) const {
    pwtest::TJpegFixtureOptions o;
    o.Width = W;
    o.Height = H;
    o.Seed = Seed;
    // A failed ASSERT returns from this helper only; the calling test runs on and fails later as
    // well.
    ASSERT_TRUE(pwtest::WriteJpegFile(Name(n), o));
  }
  void Bytes(const std::string& n, const std::string& Content) const {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next step reads it.
    std::ofstream(Name(n), std::ios::binary) << Content;
  }
  void Folder(const std::string& n) const { std::filesystem::create_directory(Name(n)); }

  // The names the workers load, in the folder's listing order.
  std::vector<std::string> Loadable(const std::vector<std::string>& Unreadable) const {
    TStringList list;
    ListImageFiles(JpegMaskOf(fPath), list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
      const std::string& n = list[i];
      // A folder may be called x.jpg and be listed, but the workers load files only. Unreadable
      // holds bare file names, while the result holds the names as listed.
      if (!FileExistsStrict(n)) continue;
      bool bad = false;
      for (const auto& u : Unreadable) bad = bad || ExtractFileName(n) == u;
      if (!bad) names.push_back(n);
    }
    return names;
  }

private:
  std::string fPath;
};

// The window as the program creates it, shown, with its notice box answered.
class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Form1 = new TForm1(nullptr);
    Form1->Show();
    // The notice box appears through the message loop after Show. It is awaited and then cleared,
    // so a test counts only the boxes it causes itself.
    ASSERT_TRUE(pwtest::PumpUntil([&] { return fBoxes.Count() >= 1; }));
    fBoxes.Requests.clear();
  }
  void TearDown() override {
    // Deleting the window has to end its workers; a thread still running here would touch a form
    // that no longer exists.
    delete Form1;
    EXPECT_EQ(TThread::RunningCount(), 0);
  }
  static bool Idle() {
    // The buttons are part of the condition because the end-of-thread handler gives them back.
    // Waiting for them means that the handler's work on the status bar and the view can be
    // checked.
    return Form1->RunningWorkers() == 0 && Form1->OpenFolder1->Enabled() &&
           Form1->FlashDisplay1->Enabled();
  }
  static void ClickButton(TButton* B) {
    PWSendMouse(B, pwmaPress, mbLeft, 0, B->Width() / 2, B->Height() / 2);
    PWSendMouse(B, pwmaRelease, mbLeft, 0, B->Width() / 2, B->Height() / 2);
  }
  static std::string Panel(int i) { return Form1->StatusBar1->Panel(i).Text; }
  // The thumbnail a worker makes of Name for the view's current client size.
  static TSize ThumbSize(const std::string& Name) {
    int w = 0, h = 0;
    // Goes through the same box and loading functions as the workers, so the expected size
    // includes their rounding. It is valid only while the view has the client size it had during
    // the load.
    FitBoxOfClientSize(Form1->PixwellView1->ClientWidth(), Form1->PixwellView1->ClientHeight(),
                       LeastFitBox(), w, h);
    TPWBitmap b;
    EXPECT_TRUE(LoadWorkerThumbnail(&b, Name, w, h));
    return TSize{b.Width(), b.Height()};
  }

  // "Open Folder" on a.jpg (300 x 200) and b.jpg (240 x 320) in F, to its end.
  static void OpenTwoPhotos(const TPhotoFolder& F) {
    F.Jpeg("a.jpg", 300, 200, 1);
    F.Jpeg("b.jpg", 240, 320, 2);
    Form1->Folder1->SetText(F.Path());
    Form1->OpenFolder1Click(Form1->OpenFolder1);
    ASSERT_TRUE(pwtest::PumpUntil(Idle));
    // ASSERT leaves this helper but not its caller, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Form1->PixwellMView1->ImageCount(), 2);
  }
  // Runs the end-of-thread handler as a worker's end does, with both buttons disabled first.
  static void RunEndHandler() {
    class TEnding : public TThread {
    public:
      // Created suspended, so that OnTerminate is in place before the thread can end.
      TEnding() : TThread(true) {}
      // The thread deletes itself when it ends, so t must not be used after Start.
      void Execute() override { SetFreeOnTerminate(true); }
    };
    Form1->OpenFolder1->SetEnabled(false);
    Form1->FlashDisplay1->SetEnabled(false);
    auto* t = new TEnding;
    t->OnTerminate = [](TObject* s) { Form1->LoadingThreadTerminate(s); };
    t->Start();
    ASSERT_TRUE(pwtest::PumpUntil([] { return TThread::RunningCount() == 0; }));
  }
  static void ClickThumbnail(int Column) {  // cells 100 x 100 at x = 8 + 108 * c, y = 8
    // 58 is the middle of the first cell, 8 + 50; column 1 gives 166.
    PWSendMouse(Form1->PixwellMView1, pwmaPress, mbLeft, 0, 58 + 108 * Column, 58);
    PWSendMouse(Form1->PixwellMView1, pwmaRelease, mbLeft, 0, 58 + 108 * Column, 58);
  }
  static std::vector<std::string> StripNames() {
    std::vector<std::string> names;
    for (int i = 0; i < Form1->PixwellMView1->ImageCount(); ++i)
      names.push_back(Form1->PixwellMView1->ImageFileName(i));
    return names;
  }

  // As a member it exists before SetUp creates the window, so the first notice is already recorded
  // and answered.
  pwtest::TRecordedBoxes fBoxes;
};

// A side smaller than the least box (the strip's cell) is raised to it: a box never lets a
// picture keep its loaded size.
TEST(FitBox, KeepsTheClientSizeAndNeverGoesBelowTheLeastBox) {
  // Each side is the largest of the client size, the least size and 1. For 386 x -12 with least
  // 120 x 90, the width stays 386 and the height becomes 90; a least size of 0 or below still
  // gives 1.
  struct {
    int cw, ch;
    TSize least;
    int w, h;
  } cases[] = {{676, 293, {1, 1}, 676, 293},   {1, 1, {1, 1}, 1, 1},
               {3, 7919, {1, 1}, 3, 7919},     {7919, 3, {1, 1}, 7919, 3},
               {676, 293, {120, 90}, 676, 293}, {676, 0, {120, 90}, 676, 90},
               {0, 293, {120, 90}, 120, 293},   {0, 0, {120, 90}, 120, 90},
               {50, 40, {120, 90}, 120, 90},    {386, -12, {120, 90}, 386, 90},
               {0, 0, {0, 0}, 1, 1},            {676, 0, {-5, 0}, 676, 1}};
  for (const auto& c : cases) {
    // Starting at -1 makes an output that is never written fail the comparison.
    int w = -1, h = -1;
    FitBoxOfClientSize(c.cw, c.ch, c.least, w, h);
    EXPECT_EQ(w, c.w) << c.cw << "x" << c.ch << " least " << c.least.cx << "x" << c.least.cy;
    EXPECT_EQ(h, c.h) << c.cw << "x" << c.ch << " least " << c.least.cx << "x" << c.least.cy;
  }
}

TEST_F(FormTest, ControlsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(Form1->Caption(), "Threaded Thumbnail Creation");
  EXPECT_EQ(Form1->ClientWidth(), 690);
  EXPECT_EQ(Form1->ClientHeight(), 504);
  EXPECT_TRUE(Form1->HasIcon());
  const TRect screen = ScreenWorkArea();
  ASSERT_GT(screen.Width(), 0);
  // The window is centred in the work area, so the expected position is computed from the screen
  // the test runs on.
  EXPECT_EQ(Form1->Left(), screen.Left + (screen.Width() - Form1->Width()) / 2);
  EXPECT_EQ(Form1->Top(), screen.Top + (screen.Height() - Form1->Height()) / 2);
  EXPECT_EQ(Form1->StatusBar1->BoundsRect(), Rect(0, 485, 690, 504));
  EXPECT_EQ(Form1->PixwellMView1->BoundsRect(), Rect(0, 342, 690, 485));
  EXPECT_EQ(Form1->PixwellView1->BoundsRect(), Rect(8, 43, 684, 336));
  EXPECT_EQ(Form1->OpenFolder1->Hint(), "Load images into PixwellMview from a thread");
  EXPECT_EQ(Form1->FlashDisplay1->Caption(), "Flash Display");
  EXPECT_EQ(Form1->Folder1->TextHint(), "Select a folder");
  EXPECT_TRUE(Form1->Button1->ShowHint());
  ASSERT_EQ(Form1->StatusBar1->PanelCount(), 6);
  const int widths[] = {250, 200, 100, 125, 125, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Form1->StatusBar1->Panel(i).Width, widths[i]);
  const std::vector<TWinControl*> order{Form1->PixwellMView1, Form1->OpenFolder1,
                                        Form1->FlashDisplay1, Form1->PixwellView1,
                                        Form1->Folder1,       Form1->Button1};
  // The position in the list is the expected tab order, starting with the strip at 0.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->TabOrder(), static_cast<int>(i));

  // The colours are the light ones of the styling the creation handler applies.
  TPixwellMView* strip = Form1->PixwellMView1;
  EXPECT_EQ(strip->StoreType(), pwtNormal);
  EXPECT_EQ(strip->ThumbnailsBorderWidth(), 0);
  EXPECT_EQ(strip->ThumbnailDisplayFilter(), rfNone);
  EXPECT_EQ(strip->GridWidth(), 0);
  EXPECT_EQ(strip->MultiSelectionOptions(), 0);
  for (TPWMTextPos p : {pwmtpTop, pwmtpBottom, pwmtpInfo}) EXPECT_EQ(strip->DefaultText(p), pwdtNone);
  EXPECT_TRUE(strip->ShowText());
  EXPECT_TRUE(Form1->PixwellView1->LegacyBitmap());
  EXPECT_EQ(Form1->PixwellView1->Background(), clWindow);
  EXPECT_TRUE(Form1->PixwellView1->Gestures()->Pan.Enabled());
  EXPECT_TRUE(Form1->PixwellView1->Gestures()->Zoom.Enabled());

  // Growing the window grows the large view; the strip and the status bar stay at the bottom.
  Form1->SetClientHeight(604);
  Form1->SetClientWidth(790);
  // Both sides grew by 100: the view keeps its left top corner and its right and bottom edges
  // move, 684 to 784 and 336 to 436. The strip moves down by 100 and keeps its height of 143.
  EXPECT_EQ(Form1->PixwellView1->BoundsRect(), Rect(8, 43, 784, 436));
  EXPECT_EQ(Form1->StatusBar1->BoundsRect(), Rect(0, 585, 790, 604));
  EXPECT_EQ(Form1->PixwellMView1->BoundsRect(), Rect(0, 442, 790, 585));
}

// Does not use the fixture, whose SetUp would already have consumed the notice this test is about.
TEST(FormNotice, IsShownOnceAfterTheWindowAppears) {
  pwtest::TRecordedBoxes boxes;
  Form1 = new TForm1(nullptr);
  // Creating the window must not show the box; only Show may lead to it.
  EXPECT_EQ(boxes.Count(), 0u);
  Form1->Show();
  ASSERT_TRUE(pwtest::PumpUntil([&] { return boxes.Count() >= 1; }));
  // More rounds of the message loop give a second notice the chance to appear before the count is
  // checked.
  for (int i = 0; i < 20; ++i) Application()->ProcessMessages();
  ASSERT_EQ(boxes.Count(), 1u);
  const TMessageBoxRequest& r = boxes.Requests[0];
  EXPECT_EQ(r.Caption, "EXIF Image Problem Work-a-round");
  EXPECT_EQ(r.Flags, MB_ICONINFORMATION | MB_OK);
  EXPECT_EQ(r.Owner, nullptr);
  // A match at position 0 means that the text begins with these words.
  EXPECT_EQ(r.Text.rfind("This demo shows how to create thumbnails", 0), 0u);
  // Compared literally, including the order of the line break characters and the space after them;
  // changing the message means changing this string too.
  const std::string joint = "EXIF image.\n\r\n\r The demo also shows";
  EXPECT_NE(r.Text.find(joint), std::string::npos);
  const std::string end = "(quickly} display all files in a folder.";
  ASSERT_GT(r.Text.size(), end.size());
  EXPECT_EQ(r.Text.substr(r.Text.size() - end.size()), end);
  delete Form1;
}

TEST_F(FormTest, OpenFolderFillsTheStripInListingOrderAndShowsTheFirstImage) {
  TPhotoFolder f;
  f.Jpeg("big.jpg", 1200, 800, 1);
  f.Jpeg("small.jpg", 320, 240, 2);
  f.Jpeg("tall.jpg", 200, 400, 3);
  f.Bytes("damaged.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x55'));
  // Like damaged.jpg, this has a name the workers look for but must not reach the strip: one is a
  // folder, the other cannot be decoded.
  f.Folder("x.jpg");
  f.Bytes("other.png", "not read by the workers");
  const std::vector<std::string> names = f.Loadable({"damaged.jpg"});
  // Stops here if the listing is wrong, because names[0] to names[2] are indexed below.
  ASSERT_EQ(names.size(), 3u);

  Form1->Folder1->SetText(f.Path());
  ClickButton(Form1->OpenFolder1);
  // Checked before any message is pumped: the click itself disables its own button and leaves the
  // other command available.
  EXPECT_FALSE(Form1->OpenFolder1->Enabled());
  EXPECT_TRUE(Form1->FlashDisplay1->Enabled());
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  EXPECT_TRUE(fBoxes.Requests.empty());

  TPixwellMView* strip = Form1->PixwellMView1;
  ASSERT_EQ(strip->ImageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(strip->ImageFileName(i), names[i]);
    // Each frame is compared with the thumbnail made from the file named at the same index, so a
    // name shifted by the skipped files would show up.
    const TSize t = ThumbSize(names[i]);  // frames and names stay paired
    EXPECT_EQ(strip->ImageWidth(i), t.cx) << names[i];
    EXPECT_EQ(strip->ImageHeight(i), t.cy) << names[i];
  }

  // The first image at full size in the large view, fitted.
  TPixwellView* view = Form1->PixwellView1;
  const std::string firstName = ExtractFileName(names[0]);
  // The listing order may put any of the three files first, so the expected full width follows
  // from the name.
  const int fullWidth = firstName == "big.jpg" ? 1200 : firstName == "small.jpg" ? 320 : 200;
  EXPECT_EQ(view->PWBitmap()->Width(), fullWidth);
  EXPECT_EQ(view->IO()->Params()->Width(), fullWidth);
  EXPECT_NEAR(view->Zoom(), view->GetIdealZoom(), 0.01);

  EXPECT_EQ(Panel(0), f.Path());
  EXPECT_EQ(Panel(1), ExtractFileName(names[0]));
  // 0 means that the first image is shown without a click. A click on it gives \"Selected: 1\",
  // and an empty strip gives -1.
  EXPECT_EQ(Panel(2), "Selected: 0");
  const int w = view->PWBitmap()->Width(), h = view->PWBitmap()->Height();
  EXPECT_EQ(Panel(3), "Width: " + IntToStrWithSeparators(w));
  EXPECT_EQ(Panel(4), "Height: " + IntToStrWithSeparators(h));
  if (firstName == "big.jpg") {
    EXPECT_EQ(Panel(3), "Width: 1" + ThousandSeparatorText() + "200");
  }
  EXPECT_EQ(Panel(5), "");

  // The store keeps no room for more once the folder is in: its file holds just the blocks.
  int64_t blocks = 0;
  for (int i = 0; i < 3; ++i)
    blocks += TPWVirtualImageList::BlockSize(strip->ImageWidth(i), strip->ImageHeight(i), 24,
                                             pw24RGB, false);
  // Compares the sum of the blocks with the size the store reports; the next check takes the size
  // from the open file itself. Room reserved in advance and not given back would make either one
  // larger.
  EXPECT_EQ(strip->PWMBitmap()->ImageList()->StreamSize(), blocks);
  EXPECT_EQ(pwtest::StripStoreFileBytes("/ILIST"), blocks);
}

TEST_F(FormTest, ALongFolderAndFileNameAreFittedIntoTheirPanels) {
  TPhotoFolder f;
  std::string dir = f.Path();
  for (const char* part : {"/holidays-in-the-mountains-2024", "/second-week-by-the-lake-side",
                           "/camera-card-number-three-raw"}) {
    // create_directory makes one level at a time, so each part is created before the next is
    // appended.
    dir += part;
    std::filesystem::create_directory(dir);
  }
  const std::string name = "a-very-long-file-name-that-cannot-fit-the-second-panel-at-all.jpg";
  pwtest::TJpegFixtureOptions o;
  ASSERT_TRUE(pwtest::WriteJpegFile(dir + "/" + name, o));
  Form1->Folder1->SetText(dir);
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  TCanvas* c = Form1->Canvas();
  // A long folder name loses its middle part: the text holds an ellipsis and still ends with the
  // last folder.
  EXPECT_NE(Panel(0).find(".../"), std::string::npos) << Panel(0);
  // The panel is 250 wide, and 20 of that must stay free around the text.
  EXPECT_LE(c->TextWidth(Panel(0)), 250 - 20) << Panel(0);
  // The last folder's name has 28 characters, 29 with the slash put in front of it.
  EXPECT_EQ(Panel(0).substr(Panel(0).size() - 29), "camera-card-number-three-raw"s.insert(0, "/"));
  // More than three characters means that something of the name is left beside the dots; it also
  // keeps the substr start below in range.
  ASSERT_GT(Panel(1).size(), 3u);
  EXPECT_EQ(Panel(1).substr(Panel(1).size() - 3), "...");
  // Without its dots the text must be the beginning of the file name, so a file name is cut at its
  // end, unlike the folder.
  EXPECT_EQ(name.rfind(Panel(1).substr(0, Panel(1).size() - 3), 0), 0u) << Panel(1);
  EXPECT_LT(c->TextWidth(Panel(1)), 200 - 20) << Panel(1);
}

TEST_F(FormTest, AWidthOfAThousandOrMoreShowsTheThousandsSeparator) {
  TPhotoFolder f;
  f.Jpeg("wide.jpg", 4000, 300);
  Form1->Folder1->SetText(f.Path());
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  // The separator is asked for instead of written as a comma, so the test holds whichever one is
  // in use. The height of 300 needs none.
  EXPECT_EQ(Panel(3), "Width: 4" + ThousandSeparatorText() + "000");
  EXPECT_EQ(Panel(4), "Height: 300");
}

TEST_F(FormTest, ClickingTheSecondThumbnailShowsItsFileAndOneBasedPosition) {
  TPhotoFolder f;
  ASSERT_NO_FATAL_FAILURE(OpenTwoPhotos(f));
  const std::string second = Form1->PixwellMView1->ImageFileName(1);

  // Cells are 100 x 100 at x = 8 + 108 * c, y = 8: a click in the middle of the second one.
  PWSendMouse(Form1->PixwellMView1, pwmaPress, mbLeft, 0, 166, 58);
  PWSendMouse(Form1->PixwellMView1, pwmaRelease, mbLeft, 0, 166, 58);
  EXPECT_EQ(Form1->PixwellMView1->SelectedImage(), 1);
  EXPECT_EQ(Panel(2), "Selected: 2");
  EXPECT_EQ(Panel(1), ExtractFileName(second));
  // The view loads the file at full size, so its width is the photo's own 300 or 240 and not that
  // of the thumbnail.
  EXPECT_EQ(Form1->PixwellView1->PWBitmap()->Width(), ExtractFileName(second) == "a.jpg" ? 300 : 240);

  PWSendMouse(Form1->PixwellMView1, pwmaPress, mbLeft, 0, 58, 58);
  PWSendMouse(Form1->PixwellMView1, pwmaRelease, mbLeft, 0, 58, 58);
  EXPECT_EQ(Panel(2), "Selected: 1");
  EXPECT_EQ(Panel(1), ExtractFileName(Form1->PixwellMView1->ImageFileName(0)));
}

TEST_F(FormTest, FlashDisplayEndsWithTheLastImageInTheViewAndNothingSelected) {
  TPhotoFolder f;
  f.Jpeg("a.jpg", 640, 480, 1);
  f.Jpeg("b.jpg", 480, 640, 2);
  f.Jpeg("c.jpg", 800, 200, 3);
  f.Bytes("broken.jpg", "not a jpeg at all");
  const std::vector<std::string> names = f.Loadable({"broken.jpg"});
  Form1->Folder1->SetText(f.Path());
  ClickButton(Form1->FlashDisplay1);
  EXPECT_FALSE(Form1->FlashDisplay1->Enabled());
  EXPECT_TRUE(Form1->OpenFolder1->Enabled());
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  // This command shows the pictures one after another in the large view and adds none to the
  // strip.
  EXPECT_EQ(Form1->PixwellMView1->ImageCount(), 0);
  // The view is left with the worker's reduced picture, not the full-size file that \"Open
  // Folder\" ends with.
  const TSize last = ThumbSize(names.back());
  EXPECT_EQ(Form1->PixwellView1->PWBitmap()->Width(), last.cx);
  EXPECT_EQ(Form1->PixwellView1->PWBitmap()->Height(), last.cy);
  EXPECT_EQ(Panel(2), "Selected: -1");
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Panel(1), "");
}

TEST_F(FormTest, BothCommandsAtOnceKeepFramesAndNamesPaired) {
  TPhotoFolder f;
  // The files run from 200 x 300 to 480 x 160 and no two have the same size, so a frame stored
  // under another file's name can be noticed.
  for (int i = 0; i < 8; ++i) f.Jpeg("p" + std::to_string(i) + ".jpg", 200 + 40 * i, 300 - 20 * i, i);
  Form1->Folder1->SetText(f.Path());
  ClickButton(Form1->OpenFolder1);
  ClickButton(Form1->FlashDisplay1);
  EXPECT_FALSE(Form1->OpenFolder1->Enabled());
  EXPECT_FALSE(Form1->FlashDisplay1->Enabled());
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  TPixwellMView* strip = Form1->PixwellMView1;
  // Only an upper limit is set, since the two commands run at the same time; the test is about the
  // pairing of what the strip does hold.
  EXPECT_LE(strip->ImageCount(), 8);
  for (int i = 0; i < strip->ImageCount(); ++i) {
    const TSize t = ThumbSize(strip->ImageFileName(i));
    EXPECT_EQ(strip->ImageWidth(i), t.cx) << strip->ImageFileName(i);
  }
  // A second start of the same kind replaces the first one: the folder is in the strip once.
  ClickButton(Form1->OpenFolder1);
  // The handler is called directly because the click above has just disabled the button.
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  // The whole list is compared, so names left by the replaced load or added twice make it fail.
  EXPECT_EQ(StripNames(), f.Loadable({}));
}

TEST_F(FormTest, AFolderWithoutJpegFilesLeavesTheStripEmpty) {
  TPhotoFolder f;
  f.Bytes("notes.txt", "x");
  f.Bytes("picture.png", "x");
  Form1->Folder1->SetText(f.Path());
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  EXPECT_EQ(Form1->PixwellMView1->ImageCount(), 0);
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(Panel(2), "Selected: -1");
  // A view without an image may hold an empty bitmap or a blank one marked as having no content;
  // either is accepted.
  EXPECT_TRUE(Form1->PixwellView1->PWBitmap()->Width() == 0 ||
              Form1->PixwellView1->PWBitmap()->Height() == 0 ||
              !Form1->PixwellView1->ImageHasContent());
}

TEST_F(FormTest, AFolderThatDoesNotExistGetsTheWarningAndNothingElse) {
  Form1->Folder1->SetText("/no/such/folder/anywhere");
  for (TButton* b : {Form1->OpenFolder1, Form1->FlashDisplay1}) {
    fBoxes.Requests.clear();
    ClickButton(b);
    ASSERT_EQ(fBoxes.Requests.size(), 1u);
    EXPECT_EQ(fBoxes.Requests[0].Caption, "Warning");
    EXPECT_EQ(fBoxes.Requests[0].Text, "The folder does not exist.  Select a folder and try again.");
    EXPECT_EQ(fBoxes.Requests[0].Flags, MB_ICONWARNING | MB_OK);
    // The folder is checked before a worker is started, so the button is still enabled and nothing
    // runs.
    EXPECT_TRUE(b->Enabled());
    EXPECT_EQ(Form1->RunningWorkers(), 0);
  }
}

// A folder that cannot be listed is told once, with the system's reason, instead of looking
// empty. It went after the command's check (the worker is handed a folder that is no longer
// there), or it cannot be read (not for root, which reads any folder).
TEST_F(FormTest, AFolderThatCannotBeListedIsToldOnceWithTheReason) {
  TPhotoFolder f;
  f.Folder("locked");
  f.Jpeg("locked/a.jpg", 64, 48);
  // Taken away only after the photo is written, since the folder cannot be entered afterwards.
  std::filesystem::permissions(f.Name("locked"), std::filesystem::perms::none);
  struct {
    std::string Folder;
    std::string Reason;
    bool Flash;
  } cases[] = {
      {f.Name("gone"), std::strerror(ENOENT), false},
      {f.Name("gone"), std::strerror(ENOENT), true},
      {f.Name("locked"), std::strerror(EACCES), false},
      {f.Name("locked"), std::strerror(EACCES), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder + (c.Flash ? " flash" : " folder"));
    // Root is not stopped by the permission bits, so the expected error would not occur.
    if (c.Reason == std::strerror(EACCES) && geteuid() == 0) continue;
    fBoxes.Requests.clear();
    if (c.Reason == std::strerror(ENOENT)) {
      // The worker is built by hand because the command would stop at its own check and report
      // that the folder does not exist. It starts suspended, so the folder and the handler are set
      // first.
      TFolderWorker* w = c.Flash ? static_cast<TFolderWorker*>(new TFlashLoadingThread(true))
                                 : new TFolderLoadingThread(true);
      w->SetFolder(c.Folder);
      // Makes Idle false until the end handler has given the button back.
      Form1->OpenFolder1->SetEnabled(false);
      w->OnTerminate = [](TObject* s) { Form1->LoadingThreadTerminate(s); };
      w->Start();
    } else {
      Form1->Folder1->SetText(c.Folder);
      ClickButton(c.Flash ? Form1->FlashDisplay1 : Form1->OpenFolder1);
    }
    // The thread count is awaited too, because a worker started by hand did not go through the
    // form's command.
    ASSERT_TRUE(pwtest::PumpUntil([] { return TThread::RunningCount() == 0 && Idle(); }));
    ASSERT_EQ(fBoxes.Count(), 1u);
    const TMessageBoxRequest& r = fBoxes.Requests[0];
    EXPECT_EQ(r.Caption, "Warning");
    EXPECT_EQ(r.Flags, MB_ICONWARNING | MB_OK);
    EXPECT_EQ(r.Text, "The folder " + c.Folder + " cannot be read: " + c.Reason + ".");
    EXPECT_EQ(Form1->PixwellMView1->ImageCount(), 0);
    EXPECT_EQ(Panel(2), "Selected: -1");
  }
  // The access is given back so that the destructor of f can list and remove the folder.
  std::filesystem::permissions(f.Name("locked"), std::filesystem::perms::owner_all);
}

TEST_F(FormTest, TheFolderPickerFillsTheBoxOnlyWithAnExistingFolder) {
  TPhotoFolder f;
  std::string answer = f.Path();
  // The hook reads answer by reference: a filled string acts as a chosen folder, and clearing it
  // turns the next click into a cancelled dialog.
  SetSelectFolderHook([&](const std::string&, std::string& Folder) {
    if (answer.empty()) return false;
    Folder = answer;
    return true;
  });
  ClickButton(Form1->Button1);
  EXPECT_EQ(Form1->Folder1->Text(), f.Path());
  answer.clear();  // cancelled
  Form1->Folder1->SetText("kept");
  ClickButton(Form1->Button1);
  EXPECT_EQ(Form1->Folder1->Text(), "kept");
  // The hook refers to a local variable, so it must be removed before the test returns.
  SetSelectFolderHook({});
}

TEST_F(FormTest, AWorkerThatDiesIsReportedAndTheButtonsComeBack) {
  class TFailing : public TThread {
  public:
    TFailing() : TThread(true) {}
    void Execute() override {
      // Set before the throw, so that the thread is still deleted when Execute ends with an
      // exception.
      SetFreeOnTerminate(true);
      throw EPWException("worker failed");
    }
  };
  // Disabled first, so that the check below proves the handler enabled it again.
  Form1->OpenFolder1->SetEnabled(false);
  auto* t = new TFailing;
  t->OnTerminate = [](TObject* s) { Form1->LoadingThreadTerminate(s); };
  t->Start();
  ASSERT_TRUE(pwtest::PumpUntil([] { return TThread::RunningCount() == 0; }));
  ASSERT_EQ(fBoxes.Requests.size(), 1u);
  EXPECT_EQ(fBoxes.Requests[0].Text, "worker failed");
  // Only the icon bits are compared; the button bits of the flags are left open.
  EXPECT_EQ(fBoxes.Requests[0].Flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_TRUE(Form1->OpenFolder1->Enabled());
  EXPECT_EQ(Panel(2), "Selected: -1");

  TObject notAThread;
  // The handler accepts only threads as sender and raises an assertion for another object.
  EXPECT_THROW(Form1->LoadingThreadTerminate(&notAThread), EAssertionFailed);
}

// A file that can no longer be opened when the window shows it raises from the load; the
// window treats it as a failed load: no box, the status bar names the file and shows the
// parameters as they stand, and the end of a worker gives both buttons back.
TEST_F(FormTest, AFileThatCannotBeOpenedAnyMoreIsAFailedLoad) {
  struct {
    const char* how;
    std::function<void(const TPhotoFolder&, const std::string&)> breakIt;
  } cases[] = {
      {"removed", [](const TPhotoFolder&, const std::string& n) { std::filesystem::remove(n); }},
      {"replaced by a folder",
       [](const TPhotoFolder&, const std::string& n) {
         std::filesystem::remove(n);
         std::filesystem::create_directory(n);
       }},
      {"its folder renamed",
       [](const TPhotoFolder& f, const std::string&) {
         // Called twice in a case, once for each photo. The second time the folder has already
         // been moved, and renaming it again would throw.
         if (DirectoryExists(f.Path())) std::filesystem::rename(f.Path(), f.Path() + "-moved");
       }},
      {"unreadable",
       [](const TPhotoFolder&, const std::string& n) {
         std::filesystem::permissions(n, std::filesystem::perms::none);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fBoxes.Requests.clear();
    // A new folder for each case, since the previous one was damaged on purpose.
    TPhotoFolder f;
    ASSERT_NO_FATAL_FAILURE(OpenTwoPhotos(f));
    const std::string first = Form1->PixwellMView1->ImageFileName(0);
    const std::string second = Form1->PixwellMView1->ImageFileName(1);
    // The destructor of f removes only the original path, so the renamed folder has to be removed
    // separately at the end of the case.
    const std::string moved = f.Path() + "-moved";
    c.breakIt(f, second);
    // Where the file can still be read, as for root, the load would succeed and the case proves
    // nothing.
    if (c.how == std::string("unreadable") && access(second.c_str(), R_OK) == 0) continue;  // root

    ClickThumbnail(1);
    TIOParams* p = Form1->PixwellView1->IO()->Params();
    EXPECT_EQ(fBoxes.Count(), 0u);
    // The fixed names here and below count on a.jpg being listed before b.jpg.
    EXPECT_EQ(Panel(1), "b.jpg");
    EXPECT_EQ(Panel(2), "Selected: 2");
    // The numbers are compared with the parameters as they are after the failed load, whatever
    // they hold, so the test does not demand a certain size.
    EXPECT_EQ(Panel(3), "Width: " + IntToStrWithSeparators(p->Width()));
    EXPECT_EQ(Panel(4), "Height: " + IntToStrWithSeparators(p->Height()));

    // The end of a worker with the first file gone as well.
    c.breakIt(f, first);
    RunEndHandler();
    EXPECT_EQ(fBoxes.Count(), 0u);
    EXPECT_TRUE(Form1->OpenFolder1->Enabled());
    EXPECT_TRUE(Form1->FlashDisplay1->Enabled());
    EXPECT_EQ(Panel(1), "a.jpg");
    EXPECT_EQ(Panel(2), "Selected: 0");
    EXPECT_EQ(Panel(3), "Width: " + IntToStrWithSeparators(p->Width()));
    std::error_code ec;
    // The error code form is used because in the other cases these paths no longer exist.
    std::filesystem::permissions(first, std::filesystem::perms::owner_all, ec);
    std::filesystem::permissions(second, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(moved, ec);
  }
}

// "Open Folder" while a folder still loads (its button is back once "Flash Display" ended): the
// running load stops and is awaited, and the strip holds the new folder only.
TEST_F(FormTest, ANewOpenFolderReplacesTheFolderStillLoading) {
  TPhotoFolder big, small, flash;
  // Two hundred larger photos keep the first load busy while the other folder is opened and
  // finished.
  for (int i = 0; i < 200; ++i) big.Jpeg("big" + std::to_string(i) + ".jpg", 640, 480, i);
  for (int i = 0; i < 3; ++i) small.Jpeg("small" + std::to_string(i) + ".jpg", 200, 150, 50 + i);
  flash.Jpeg("flash.jpg", 160, 120, 99);
  const std::vector<std::string> wanted = small.Loadable({});

  Form1->Folder1->SetText(big.Path());
  ClickButton(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil([] { return Form1->PixwellMView1->ImageCount() >= 3; }));
  Form1->Folder1->SetText(flash.Path());
  ClickButton(Form1->FlashDisplay1);
  // The end of the flash worker enables both buttons, although the first folder is still loading;
  // that is how a second \"Open Folder\" becomes possible.
  ASSERT_TRUE(pwtest::PumpUntil([] { return Form1->OpenFolder1->Enabled(); }));
  // A condition of the test, not a result: without a load still running there is nothing to
  // replace.
  ASSERT_EQ(Form1->RunningWorkers(), 1) << "the first folder ended too soon to be replaced";

  Form1->Folder1->SetText(small.Path());
  ClickButton(Form1->OpenFolder1);
  // Read right after the click, with no pumping between: one worker instead of two means that the
  // old one was awaited inside the command.
  EXPECT_EQ(Form1->RunningWorkers(), 1);
  EXPECT_FALSE(Form1->OpenFolder1->Enabled());
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  EXPECT_EQ(StripNames(), wanted);
  EXPECT_EQ(Panel(0), small.Path());
  EXPECT_EQ(Panel(1), ExtractFileName(wanted[0]));
  EXPECT_EQ(Panel(2), "Selected: 0");
  // The small photos are 200 wide and the big ones 640, so the width shows which folder the view's
  // image came from.
  EXPECT_EQ(Form1->PixwellView1->PWBitmap()->Width(), 200);
  EXPECT_TRUE(fBoxes.Requests.empty());
}

// A window too small for a picture in the large view (its client height 0) still gives the
// workers a box no smaller than the strip's cell: nothing is stored or shown at its full size.
TEST_F(FormTest, AViewTooSmallForAPictureStillShrinksTheThumbnails) {
  TPhotoFolder f;
  f.Jpeg("a.jpg", 1600, 1200, 1);
  f.Jpeg("b.jpg", 900, 1600, 2);
  Form1->SetClientWidth(400);
  Form1->SetClientHeight(150);
  TPixwellView* view = Form1->PixwellView1;
  // The whole test rests on this window size leaving no client height, so it stops if the layout
  // changes.
  ASSERT_EQ(view->ClientHeight(), 0);
  const TPoint cell = Form1->PixwellMView1->ThumbSizeInfo(itsCell, false);
  // The width is the larger of the view and the strip's cell; the view has no height, so the cell
  // alone gives the height limit.
  const int boxW = std::max(view->ClientWidth(), cell.X), boxH = std::max(0, cell.Y);
  ASSERT_GT(boxH, 0);

  Form1->Folder1->SetText(f.Path());
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  TPixwellMView* strip = Form1->PixwellMView1;
  ASSERT_EQ(strip->ImageCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(strip->ImageFileName(i));
    // A frame of width 0 would pass the upper limits below, so it is ruled out first.
    EXPECT_GT(strip->ImageWidth(i), 0);
    EXPECT_LE(strip->ImageWidth(i), boxW);
    EXPECT_LE(strip->ImageHeight(i), boxH);
  }

  Form1->FlashDisplay1Click(Form1->FlashDisplay1);
  ASSERT_TRUE(pwtest::PumpUntil(Idle));
  EXPECT_GT(view->PWBitmap()->Width(), 0);
  EXPECT_LE(view->PWBitmap()->Width(), boxW);
  EXPECT_LE(view->PWBitmap()->Height(), boxH);
  EXPECT_TRUE(fBoxes.Requests.empty());
}

// The strip's store cannot be written: one warning with the store's reason, and the load stops
// instead of filling the strip with placeholders; the window then goes on as after any load.
TEST_F(FormTest, AStoreThatCannotBeWrittenIsToldOnceAndStopsTheLoad) {
  TPhotoFolder f;
  for (int i = 0; i < 5; ++i) f.Jpeg("p" + std::to_string(i) + ".jpg", 320, 240, i);
  TPhotoFolder temp;
  temp.Bytes("plain", "a file, not a folder");
  temp.Folder("readonly");
  // Can be listed and entered but not written, so creating the store's file in it fails.
  std::filesystem::permissions(temp.Name("readonly"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
  // Puts the global setting back even when an ASSERT leaves the test early; otherwise later tests
  // would store in the broken place.
  struct TTempPath {
    std::string saved = PWGlobalSettings().TempPath;
    ~TTempPath() { PWGlobalSettings().TempPath = saved; }
  } restore;
  for (const std::string& where :
       {temp.Name("missing"), temp.Name("plain"), temp.Name("readonly")}) {
    SCOPED_TRACE(where);
    if (where == temp.Name("readonly") && access(where.c_str(), W_OK) == 0) continue;  // root
    fBoxes.Requests.clear();
    PWGlobalSettings().TempPath = where;
    Form1->Folder1->SetText(f.Path());
    Form1->OpenFolder1Click(Form1->OpenFolder1);
    ASSERT_TRUE(pwtest::PumpUntil(Idle));
    PWGlobalSettings().TempPath = restore.saved;
    ASSERT_EQ(fBoxes.Count(), 1u);
    const TMessageBoxRequest& r = fBoxes.Requests[0];
    EXPECT_EQ(r.Caption, "Warning");
    EXPECT_EQ(r.Flags, MB_ICONWARNING | MB_OK);
    EXPECT_NE(r.Text.find("cannot be stored"), std::string::npos) << r.Text;
    // Only the start of the file name is fixed, so the check ends at ILIST and leaves the rest
    // open.
    EXPECT_NE(r.Text.find("Unable to create " + IncludeTrailingPathDelimiter(where) + "ILIST"),
              std::string::npos)
        << r.Text;
    // The load stopped without leaving placeholders behind, although the five photos themselves
    // are readable.
    EXPECT_EQ(Form1->PixwellMView1->ImageCount(), 0);
    EXPECT_EQ(Panel(2), "Selected: -1");
  }
  // Write access is needed again before temp can be removed without hindrance.
  std::filesystem::permissions(temp.Name("readonly"), std::filesystem::perms::owner_all);
}

TEST(FormClose, ClosingWhileWorkersLoadTwoHundredFilesEndsCleanly) {
  TPhotoFolder f;
  for (int i = 0; i < 200; ++i) f.Jpeg("img" + std::to_string(i) + ".jpg", 320, 240, i);
  pwtest::TRecordedBoxes boxes;
  Form1 = new TForm1(nullptr);
  Form1->Folder1->SetText(f.Path());
  // Makes the window open the folder by itself once the notice is answered; no button is clicked
  // for the first load.
  Form1->SetOpenAfterNotice(true);
  Form1->Show();
  ASSERT_TRUE(pwtest::PumpUntil([] { return Form1->PixwellMView1->ImageCount() >= 5; }));
  Form1->FlashDisplay1Click(Form1->FlashDisplay1);
  ASSERT_TRUE(pwtest::PumpUntil([] { return Form1->PixwellMView1->ImageCount() >= 2; }));
  // Both workers must be busy at this moment, or closing would not be tested against running
  // loads.
  EXPECT_EQ(Form1->RunningWorkers(), 2);
  Form1->Close();
  EXPECT_TRUE(Form1->Closing());
  // No messages are pumped after Close, so Close itself must have stopped the workers and waited
  // for them.
  EXPECT_EQ(Form1->RunningWorkers(), 0);
  EXPECT_EQ(TThread::RunningCount(), 0);
  // Fewer than 200 frames shows that the load was cut short and not simply finished before the
  // window closed.
  EXPECT_LT(Form1->PixwellMView1->ImageCount(), 200);
  delete Form1;
  // Counts this process's open descriptors, so a store file that is deleted from its folder but
  // still held open is found as well.
  EXPECT_EQ(pwtest::OpenStripStoreFiles(), 0) << "the strip's temporary files outlive the window";
  EXPECT_EQ(boxes.Count(), 1u);  // the notice only
}

}  // namespace
