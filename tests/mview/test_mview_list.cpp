// The strip's entry list: insertion, notifications and their order, storing pixels, entry
// properties, deletion with reselection, Clear, and the stores' temporary files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/pw_jpeg_fixtures.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_graphics.h"
#include "platform/pw_system.h"
#include "mview_test_util.h"

using namespace mviewtest;

namespace {

using Strings = std::vector<std::string>;

// Open files of this process whose name contains Part (the stores' temporary files are removed
// from their folder at creation, so only the open descriptors show them).
int OpenFilesNamed(const std::string& Part) {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  // The callers compare counts taken before and after. A failure therefore returns -1, not 0: with
  // a baseline of -1 the test expects 0 open files after creation, gets -1 again and fails instead
  // of passing unnoticed.
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink does not terminate the text, so one byte of the buffer is held back for the zero
    // written below.
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are not links; readlink returns -1 for them and they are skipped.
    if (len <= 0) continue;
    target[len] = 0;
    // Linux shows a removed file under its old path with " (deleted)" appended, so the search
    // looks for a part of the name, not for an exact match or an ending.
    if (std::string(target).find(Part) != std::string::npos) ++n;
  }
  closedir(d);
  return n;
}

// GoogleTest builds a new fixture for each test, so every test here starts with its own window and
// an empty strip, and no selection or option carries over.
class StripList : public ::testing::Test {
protected:
  StripWindow w;
  // A borrowed pointer into w. Members are initialised in declaration order, so w has to stay
  // above it.
  TPixwellMView* s = w.strip;
};

TEST_F(StripList, AppendReturnsConsecutiveIndexesAndInsertKeepsTheSelectedEntry) {
  EXPECT_EQ(s->AppendImage(), 0);
  EXPECT_EQ(s->AppendImage(), 1);
  EXPECT_EQ(s->AppendImage(), 2);
  EXPECT_EQ(s->ImageCount(), 3);
  EXPECT_EQ(s->SelectedImage(), 2);
  // The name marks the selected entry, because its index is about to change.
  s->SetImageFileName(2, "c.jpg");

  // Without this option the insertions could select the new entries, and the test could not tell a
  // kept selection from a new one.
  s->SetMultiSelectionOptions(pwmoDontSelectOnAdd);
  EXPECT_EQ(s->InsertImage(0), 0);
  EXPECT_EQ(s->InsertImage(99), 4);  // past the end appends
  EXPECT_EQ(s->ImageCount(), 5);
  // Inserting at 0 moved the marked entry from index 2 to 3, and the one appended at 4 left it
  // there. Looking it up by name shows that the selection followed the entry, not the number.
  EXPECT_EQ(s->ImageFileName(s->SelectedImage()), "c.jpg");
}

TEST_F(StripList, AppendNotifiesInOrderAndSelectsWithoutUserEvents) {
  EventLog log(s);
  s->AppendImage();
  // The first "selchanged" comes from selecting the new entry, between its creation and the added
  // event; the last one closes the whole update. The next test, which does not select on adding,
  // loses just the first.
  EXPECT_EQ(log.items, (Strings{"changedEx 1 0 -1", "create 0", "selchanged", "added 0",
                                "changed", "selchanged"}));
  log.Clear();
  s->AppendImage();
  EXPECT_EQ(log.items, (Strings{"changedEx 1 1 -1", "create 1", "selchanged", "added 1",
                                "changed", "selchanged"}));
  EXPECT_EQ(s->SelectedImage(), 1);
}

TEST_F(StripList, DontSelectOnAddLeavesTheSelection) {
  s->SetMultiSelectionOptions(pwmoDontSelectOnAdd);
  EventLog log(s);
  s->AppendImage();
  // With exactly one entry the selection notification still follows.
  EXPECT_EQ(log.items, (Strings{"changedEx 1 0 -1", "create 0", "added 0", "changed",
                                "selchanged"}));
  log.Clear();
  s->AppendImage();
  EXPECT_EQ(log.items, (Strings{"changedEx 1 1 -1", "create 1", "added 1", "changed"}));
  EXPECT_EQ(s->SelectedImage(), -1);

  // LeaveOneSelected turns "do not select" into "select when nothing is".
  s->SetMultiSelectionOptions(pwmoDontSelectOnAdd | pwmoLeaveOneSelected);
  // Nothing is selected at this point, so the third entry (index 2) takes the selection. The
  // fourth then finds one selected and leaves it alone.
  s->AppendImage();
  EXPECT_EQ(s->SelectedImage(), 2);
  s->AppendImage();
  EXPECT_EQ(s->SelectedImage(), 2);
}

TEST_F(StripList, InsertImageExSelectModes) {
  struct Case {
    TPWMSelectMode mode;
    int selectedBefore;  // -1: nothing selected
    int expected;
  } cases[] = {
      {imsNever, -1, -1}, {imsNever, 0, 0},   {imsAuto, -1, 2},
      {imsAuto, 0, 0},    {imsAlways, -1, 2}, {imsAlways, 0, 2},
  };
  // Keeps the two AppendImage calls in the loop from selecting, so that the outcome depends on the
  // mode passed to InsertImageEx and on the selection set just before it.
  s->SetMultiSelectionOptions(pwmoDontSelectOnAdd);
  for (const Case& c : cases) {
    // Every case starts again from two entries, so the inserted one is always index 2. An expected
    // 2 means the new entry was selected; 0 or -1 means the earlier state was kept.
    s->Clear();
    s->AppendImage();
    s->AppendImage();
    s->SetSelectedImage(c.selectedBefore);
    s->InsertImageEx(2, c.mode);
    EXPECT_EQ(s->SelectedImage(), c.expected) << "mode " << int(c.mode) << " from "
                                              << c.selectedBefore;
  }
}

TEST_F(StripList, SetImageKeepsAnIndependentFullSizeCopy) {
  s->AppendImage();
  auto b = PatternBitmap(41, 29, 7);
  // Built a second time from the same arguments, not copied from b, since b is altered and freed
  // before the comparison.
  auto expected = PatternBitmap(41, 29, 7);
  s->SetImage(0, b.get());
  // The caller changes and frees its bitmap at once.
  b->GetScanline(0)[0] ^= 0xFF;
  b.reset();
  EXPECT_EQ(s->ImageWidth(0), 41);
  EXPECT_EQ(s->ImageHeight(0), 29);
  EXPECT_EQ(s->ImageOriginalWidth(0), 41);
  EXPECT_EQ(s->ImageOriginalHeight(0), 29);
  TPWBitmap back;
  ASSERT_TRUE(s->PWMBitmap()->CopyToBitmap(0, &back));
  EXPECT_TRUE(SamePixels(&back, expected.get()));

  // Under pwtNormal a large picture is kept at its full size.
  s->AppendImage();
  TPWBitmap big(3000, 2000, pw24RGB);
  s->SetImage(1, &big);
  EXPECT_EQ(s->ImageWidth(1), 3000);
  EXPECT_EQ(s->ImageHeight(1), 2000);
}

TEST_F(StripList, SetImageReplacesAndFreesThePreviousBlock) {
  s->AppendImage();
  auto a = PatternBitmap(50, 40, 1);
  auto b = PatternBitmap(30, 20, 2);
  s->SetImage(0, a.get());
  s->SetImage(0, b.get());
  // The list counts stored pixel blocks, not entries. A count of 2 would mean that the 50x40 block
  // stayed behind after its replacement.
  EXPECT_EQ(s->PWMBitmap()->ImageList()->GetImageCount(), 1);
  EXPECT_EQ(s->ImageWidth(0), 30);
  TPWBitmap back;
  ASSERT_TRUE(s->PWMBitmap()->CopyToBitmap(0, &back));
  EXPECT_TRUE(SamePixels(&back, b.get()));
}

TEST_F(StripList, SetImageIgnoresMissingBitmapAndBadIndex) {
  s->AppendImage();
  auto b = PatternBitmap(10, 10);
  // The cast gives the null argument the bitmap pointer type, so the call does not depend on which
  // overloads a bare nullptr would fit.
  s->SetImage(0, static_cast<TPWBaseBitmap*>(nullptr));
  // With one entry, index 1 is the first invalid one and must not create an entry or store a
  // block.
  s->SetImage(1, b.get());
  s->SetImage(-1, b.get());
  EXPECT_EQ(s->ImageWidth(0), 0);
  EXPECT_EQ(s->PWMBitmap()->ImageList()->GetImageCount(), 0);
}

TEST_F(StripList, SizedAppendIsWhite) {
  EXPECT_EQ(s->AppendImage(7, 5, pw24RGB), 0);
  TPWBitmap back;
  ASSERT_TRUE(s->PWMBitmap()->CopyToBitmap(0, &back));
  ASSERT_EQ(back.Width(), 7);
  // Seven pixels of three bytes make 21 bytes per row; any padding after them is not looked at.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(back.GetScanline(y)[x], 255);
}

TEST_F(StripList, FileInsertionLoadsOrKeepsTheReason) {
  // The process ID keeps test runs at the same time from writing to and deleting each other's
  // file.
  const std::string path = GetTempFolder() + "mview_list_" + std::to_string(getpid()) + ".jpg";
  pwtest::TJpegFixtureOptions o;
  o.Width = 72;
  o.Height = 40;
  ASSERT_TRUE(pwtest::WriteJpegFile(path, o));
  EventLog log(s);
  EXPECT_EQ(s->AppendImage(path), 0);
  // Deleted straight after the append, so the sizes read below cannot come from the file. The same
  // path then serves as the unreadable file further down.
  DeleteFile(path);
  EXPECT_EQ(s->ImageWidth(0), 72);
  EXPECT_EQ(s->ImageHeight(0), 40);
  EXPECT_EQ(s->ImageOriginalWidth(0), 72);
  EXPECT_EQ(s->ImageFileName(0), path);
  // Stored before the added notifications.
  EXPECT_EQ(log.Only("loaded").size(), 1u);
  EXPECT_EQ(log.Only("added"), Strings{"added 0"});
  auto added = std::find(log.items.begin(), log.items.end(), "added 0");
  // std::find returns end() for a missing item, which can never be less than another position, so
  // this also fails if "loaded 0" was not logged at all.
  EXPECT_LT(std::find(log.items.begin(), log.items.end(), "loaded 0"), added);

  // A file that cannot be read leaves an empty entry and says why.
  EXPECT_EQ(s->AppendImage(path), 1);
  EXPECT_EQ(s->ImageCount(), 2);
  EXPECT_EQ(s->ImageWidth(1), 0);
  EXPECT_FALSE(s->LastLoadError().empty());
  // A file that opens but holds no picture: the reader's own reason.
  const std::string bad = path + ".bad.jpg";
  { std::ofstream(bad, std::ios::binary) << std::string(300, 'x'); }
  // The stream above is a temporary that closes at the end of its statement, so all 300 bytes are
  // in the file before it is read.
  EXPECT_FALSE(s->SetImageFromFile(1, bad));
  EXPECT_EQ(s->LastLoadError(), "Cannot read \"" + bad + "\": Not a JPEG file: no start of image");
  DeleteFile(bad);

  // On demand: only the name is kept, the pixels come when the entry is drawn.
  EXPECT_EQ(s->AppendImage(path, true, "top", "", "", false), 2);
  EXPECT_EQ(s->ImageWidth(2), 0);
  EXPECT_TRUE(s->ImageInfo(2)->OnDemand);
  EXPECT_EQ(s->ImageTopText(2), "top");
  // Still the entry whose load failed: that append selected it, while the on-demand one left the
  // selection where it was.
  EXPECT_EQ(s->SelectedImage(), 1);
}

TEST_F(StripList, PlatformBitmapAppendCopiesThePixels) {
  TBitmap p;
  p.SetPixelFormat(pf24bit);
  p.SetSize(9, 4);
  // Nine pixels give 27 bytes per row. The largest value is 26 * 9 + 3 = 237, so nothing wraps and
  // neighbouring bytes differ.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 27; ++x) p.ScanLine(y)[x] = static_cast<uint8_t>(x * 9 + y);
  EXPECT_EQ(s->AppendImage(&p), 0);
  // Changed after the append; the stored copy must still hold the original 0 at this place.
  p.ScanLine(0)[0] = 77;
  TPWBitmap back;
  ASSERT_TRUE(s->PWMBitmap()->CopyToBitmap(0, &back));
  ASSERT_EQ(back.Width(), 9);
  ASSERT_EQ(back.Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 27; ++x) ASSERT_EQ(back.GetScanline(y)[x], static_cast<uint8_t>(x * 9 + y));
}

TEST_F(StripList, EntryPropertiesOutOfRangeReadDefaultsAndIgnoreWrites) {
  for (int i = 0; i < 3; ++i) s->AppendImage();
  // The values cover both sides of the range 0 to 2: -1 just below, 3 just above, 5 further out,
  // and INT_MAX, where a check that computes idx + 1 would overflow.
  for (const int idx : {-1, 3, 5, INT_MAX}) {
    s->SetImageFileName(idx, "x.jpg");
    s->SetImageTag(idx, 9);
    s->SetImageID(idx, 9);
    s->SetImageTopText(idx, "t");
    s->SetImageBackground(idx, 0x123456);
    s->SetImageOriginalWidth(idx, 9);
    EXPECT_EQ(s->ImageFileName(idx), "");
    EXPECT_EQ(s->ImageTopText(idx), "");
    // An invalid index reads tag -1, while an existing entry starts with tag 0. The ID does not
    // tell the two apart, as it is -1 in both cases.
    EXPECT_EQ(s->ImageTag(idx), -1);
    EXPECT_EQ(s->ImageID(idx), -1);
    EXPECT_EQ(s->ImageBackground(idx), 0);
    EXPECT_EQ(s->ImageWidth(idx), 0);
    EXPECT_EQ(s->ImageOriginalWidth(idx), 0);
    EXPECT_FALSE(s->ImageFiltered(idx));
    EXPECT_EQ(s->ImageUserPointer(idx), nullptr);
  }
  EXPECT_EQ(s->ImageCount(), 3);
  // None of the ignored writes may have landed in a valid entry, for instance through an index
  // clamped to the last one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s->ImageFileName(i), "");
    EXPECT_EQ(s->ImageTag(i), 0);
    EXPECT_EQ(s->ImageID(i), -1);
  }
}

// The fields most entries never set live beside the entry: each reads its default until it is
// written, and writing one keeps the others.
TEST(StripEntry, RarelySetFieldsReadTheirDefaultsUntilWritten) {
  TPWImageInfo e(nullptr);
  EXPECT_EQ(e.DTime(), 100.0);
  EXPECT_EQ(e.Tag(), 0);
  EXPECT_EQ(e.UserPointer(), nullptr);
  EXPECT_EQ(e.UserDict(), nullptr);
  EXPECT_EQ(e.CreateDate(), 0);
  EXPECT_EQ(e.EditDate(), 0);
  EXPECT_EQ(e.FileSize(), 0);
  EXPECT_EQ(e.FileTypeIndex(), 0);
  EXPECT_EQ(e.Hash(), "");
  EXPECT_EQ(e.Caption(pwmtpInfo), "");
  EXPECT_FALSE(e.Checked || e.Filtered || e.OnDemand || e.LoadFailed);
  EXPECT_EQ(e.SourceType, pwstDefault);
  int anything = 0;
  e.SetTag(-7);
  e.SetHash("h");
  e.SetUserPointer(&anything);
  e.EditUserDict()["k"] = "v";
  // 5 << 32 is 21,474,836,480, which a 32-bit field would cut to 0.
  e.SetFileSize(int64_t(5) << 32);
  // One half is exact in binary, so the value can be compared with EXPECT_EQ without a tolerance.
  e.SetCreateDate(45000.5);
  e.EditCaption(pwmtpBottom) = "b";
  e.OnDemand = true;
  e.SourceType = pwstCustomImage;
  EXPECT_EQ(e.Tag(), -7);
  EXPECT_EQ(e.Hash(), "h");
  EXPECT_EQ(e.UserPointer(), &anything);
  EXPECT_EQ(e.UserDict()->at("k"), "v");
  EXPECT_EQ(e.FileSize(), int64_t(5) << 32);
  EXPECT_EQ(e.CreateDate(), 45000.5);
  // Never written here, though its neighbour CreateDate was: writing one of these fields has to
  // leave the rest at their defaults.
  EXPECT_EQ(e.EditDate(), 0);
  EXPECT_EQ(e.DTime(), 100.0);
  EXPECT_EQ(e.Caption(pwmtpBottom), "b");
  EXPECT_TRUE(e.OnDemand);
  EXPECT_FALSE(e.Checked || e.Filtered || e.LoadFailed);
  EXPECT_EQ(e.SourceType, pwstCustomImage);
  e.ClearHash();
  EXPECT_EQ(e.Hash(), "");
}

TEST_F(StripList, FileNameAndIdRules) {
  s->AppendImage();
  s->SetImageFileName(0, "/p/a.jpg");
  EXPECT_FALSE(s->ImageInfo(0)->OnDemand);
  // The "::3" suffix alone turns on OnDemand, and the name is returned with the suffix still
  // attached.
  s->SetImageFileName(0, "/p/anim.gif::3");
  EXPECT_TRUE(s->ImageInfo(0)->OnDemand);
  EXPECT_EQ(s->ImageFileName(0), "/p/anim.gif::3");

  s->SetImageFileName(0, "/p/a.jpg");
  // Name and ID replace each other as the source of an entry: setting the ID empties the name and
  // marks the entry on demand, and setting a name puts the ID back to -1.
  s->SetImageID(0, 12);
  EXPECT_EQ(s->ImageID(0), 12);
  EXPECT_EQ(s->ImageFileName(0), "");
  EXPECT_TRUE(s->ImageInfo(0)->OnDemand);
  s->SetImageFileName(0, "/p/b.jpg");
  EXPECT_EQ(s->ImageID(0), -1);

  // A portable-device path survives an ID.
  for (const std::string dev : {"WPD:camera/1.jpg", "\\\\?\\usb#1\\x.jpg"}) {
    s->SetImageFileName(0, dev);
    s->SetImageID(0, 4);
    EXPECT_EQ(s->ImageFileName(0), dev);
  }
  // Shares its first four characters with the USB path above but leads to a drive, so the ID
  // clears it. The prefix alone does not make a device path.
  s->SetImageFileName(0, "\\\\?\\C:\\x.jpg");
  s->SetImageID(0, 4);
  EXPECT_EQ(s->ImageFileName(0), "");
}

TEST_F(StripList, OriginalSizeFallsBackToStoredSize) {
  s->AppendImage();
  EXPECT_EQ(s->ImageOriginalWidth(0), 0);
  auto b = PatternBitmap(20, 10);
  s->SetImage(0, b.get());
  // Zero counts as "not known": the getter then answers with the stored 20x10. A non-zero value is
  // returned as it is, even when it differs from the pixels.
  s->SetImageOriginalWidth(0, 0);
  s->SetImageOriginalHeight(0, 0);
  EXPECT_EQ(s->ImageOriginalWidth(0), 20);
  EXPECT_EQ(s->ImageOriginalHeight(0), 10);
  s->SetImageOriginalWidth(0, 4000);
  EXPECT_EQ(s->ImageOriginalWidth(0), 4000);
}

TEST_F(StripList, DeletionReselects) {
  struct Case {
    int selected, removed, expected;
  } cases[] = {
      {4, 4, 3},    // the selected last entry: the new last entry
      {3, 1, 2},    // below the selection: the same entry, one index lower
      {2, 2, 2},    // the selected entry: the one that moved into its place
      {1, 3, 1},    // above the selection: unchanged
      {-1, 2, -1},  // no selection before, none after
  };
  for (const Case& c : cases) {
    s->Clear();
    w.Append(5);
    s->SetSelectedImage(c.selected);
    // Set only if the selected entry survives the deletion. In the case {3, 1, 2} the name read at
    // index 3 has to be found at index 2 afterwards.
    const std::string keep = c.selected >= 0 && c.selected != c.removed
                                 ? s->ImageFileName(c.selected)
                                 : std::string();
    EventLog log(s);
    s->DeleteImage(c.removed);
    EXPECT_EQ(s->ImageCount(), 4);
    EXPECT_EQ(s->SelectedImage(), c.expected) << c.selected << " minus " << c.removed;
    if (!keep.empty()) {
      EXPECT_EQ(s->ImageFileName(s->SelectedImage()), keep);
    }
    EXPECT_EQ(log.Only("destroy"), Strings{"destroy " + std::to_string(c.removed)});
    EXPECT_EQ(log.Only("changedEx"), Strings{"changedEx 2 " + std::to_string(c.removed) + " -1"});
    // The selection may move to another index, yet no select or deselect event is raised for it;
    // only "selchanged" reports the change, as the last item.
    EXPECT_TRUE(log.Only("select ").empty());
    EXPECT_TRUE(log.Only("deselect").empty());
    EXPECT_EQ(log.items.back(), "selchanged");
  }
  s->DeleteImage(10);  // out of range: nothing
  EXPECT_EQ(s->ImageCount(), 4);
}

TEST_F(StripList, DeleteSelectedImagesRemovesTheSelectedEntry) {
  w.Append(4);
  s->SetSelectedImage(1);
  s->DeleteSelectedImages();
  EXPECT_EQ(s->ImageCount(), 3);
  // Append numbers its file names from 0, so after entry 1 is gone, index 1 holds the former entry
  // 2.
  EXPECT_EQ(s->ImageFileName(1), "/photos/img2.jpg");
  EXPECT_EQ(s->PWMBitmap()->ImageList()->GetImageCount(), 3);
}

TEST_F(StripList, ClearDestroysFromTheLastEntryAndEmptiesTheStores) {
  w.Append(4);
  s->SetSelectedImage(2);
  EventLog log(s);
  s->Clear();
  // Going from the last entry down means that each index reported is still the entry's own, since
  // no earlier one has been removed yet.
  EXPECT_EQ(log.Only("destroy"), (Strings{"destroy 3", "destroy 2", "destroy 1", "destroy 0"}));
  EXPECT_EQ(log.Only("changedEx 6"), Strings{"changedEx 6 -1 -1"});
  EXPECT_TRUE(log.Only("deselect").empty());
  EXPECT_EQ(log.items.back(), "selchanged");
  EXPECT_EQ(s->ImageCount(), 0);
  EXPECT_EQ(s->FilteredCount(), 0);
  EXPECT_EQ(s->SelectedImage(), -1);
  EXPECT_EQ(s->ShiftStartIdx(), 0);
  EXPECT_EQ(s->ViewX(), 0);
  EXPECT_EQ(s->PWMBitmap()->ImageList()->GetImageCount(), 0);
  EXPECT_EQ(s->CacheList()->GetImageCount(), 0);
  // The strip works again after Clear.
  EXPECT_EQ(s->AppendImage(), 0);
}

TEST_F(StripList, DestructionDestroysEveryEntryWithoutChangeEvents) {
  // A form of its own instead of the fixture's, so that it can be destroyed in the middle of the
  // test. It owns v.
  auto form = std::make_unique<TForm>(nullptr);
  auto* v = new TPixwellMView(form.get());
  v->SetParent(form.get());
  for (int i = 0; i < 3; ++i) v->AppendImage();
  Strings seen;
  // The handlers are attached after the appends, so seen holds only what destruction raises.
  v->OnDestroyImage = [&](TObject*, int i) { seen.push_back("destroy " + std::to_string(i)); };
  v->OnChanged = [&](TObject*) { seen.push_back("changed"); };
  v->OnChangedEx = [&](TObject*, TPWUpdateParamsOp, int, int) { seen.push_back("changedEx"); };
  v->OnSelectionChanged = [&](TObject*) { seen.push_back("selchanged"); };
  // The handlers hold seen by reference, and seen is declared after form, so it would be destroyed
  // first at the end of the scope. The form has to go here, while seen still exists.
  form.reset();
  EXPECT_EQ(seen, (Strings{"destroy 2", "destroy 1", "destroy 0"}));
}

TEST_F(StripList, LentSelectedBitmapIsGivenBackWithItsChanges) {
  w.Append(2);
  s->SetSelectedImage(0);
  TPWBitmap* lent = s->PWBitmap();
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(lent->Width(), 60);
  lent->GetScanline(0)[0] = 0xAB;
  // Leaving the entry ends the loan and writes the edited bitmap back to the store, which is where
  // the copy below reads the 0xAB from.
  s->SetSelectedImage(1);
  TPWBitmap back;
  ASSERT_TRUE(s->PWMBitmap()->CopyToBitmap(0, &back));
  EXPECT_EQ(back.GetScanline(0)[0], 0xAB);
  // Replacing the selected entry's pixels drops the loan first.
  lent = s->PWBitmap();
  ASSERT_NE(lent, nullptr);
  auto b = PatternBitmap(8, 8);
  s->SetImage(1, b.get());
  // Asked for again, because the pointer taken before SetImage belongs to the loan that has ended.
  EXPECT_EQ(s->PWBitmap()->Width(), 8);
}

TEST_F(StripList, StoreTypeThumbKeepsAReducedCopy) {
  // Set before the picture is stored, since the reduction shows in the stored size as soon as
  // SetImage is done.
  s->SetStoreType(pwtThumb);
  s->AppendImage();
  auto big = PatternBitmap(400, 300);
  s->SetImage(0, big.get());
  const TPoint t = s->ThumbSizeInfo(itsImage, true);
  EXPECT_LE(s->ImageWidth(0), t.X);
  EXPECT_LE(s->ImageHeight(0), t.Y);
  EXPECT_EQ(s->ImageOriginalWidth(0), 400);  // the size given, before the reduction
}

TEST(StripFiles, TemporaryFilesGoWithClearAndDestruction) {
  // Baselines, so that stores held open elsewhere in this process do not disturb the counts; the
  // checks below look at the difference only.
  const int lists = OpenFilesNamed("/ILIST-"), caches = OpenFilesNamed("/ICACHE-");
  auto w = std::make_unique<StripWindow>();
  w->Append(3);
  Pump();
  EXPECT_EQ(OpenFilesNamed("/ILIST-"), lists + 1);
  EXPECT_EQ(OpenFilesNamed("/ICACHE-"), caches + 1);
  const std::string before = w->strip->PWMBitmap()->ImageList()->FileName();
  w->strip->Clear();
  // Fresh stores: the old files are closed, each store has a new one.
  EXPECT_NE(w->strip->PWMBitmap()->ImageList()->FileName(), before);
  // Nothing is pumped or appended after Clear, so the new files must already be open when it
  // returns.
  EXPECT_EQ(OpenFilesNamed("/ILIST-"), lists + 1);
  EXPECT_EQ(OpenFilesNamed("/ICACHE-"), caches + 1);
  w.reset();
  EXPECT_EQ(OpenFilesNamed("/ILIST-"), lists);
  EXPECT_EQ(OpenFilesNamed("/ICACHE-"), caches);
}

// A store that cannot take pixels (here: no temporary folder) is reported with its reason; the
// one-step append takes its entry back, and works again once the store can be written.
TEST(StripFiles, PixelsThatCannotBeStoredAreReportedWithTheStoresReason) {
  const char* old = std::getenv("TMPDIR");
  // Copied, because the setenv call below may overwrite the text that getenv pointed to. From then
  // on old only tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-mview-folder", 1);
  {
    // Created after TMPDIR is changed and inside its own scope, so the strip's whole life, from
    // its first store to its destruction, lies within this block.
    StripWindow w;
    TPixwellMView* s = w.strip;
    // An entry without pixels needs no store, so this succeeds even now.
    EXPECT_EQ(s->AppendImage(), 0);
    auto b = PatternBitmap(30, 20);
    EXPECT_FALSE(s->SetImage(0, b.get()));
    EXPECT_EQ(s->ImageWidth(0), 0);
    EXPECT_NE(s->LastStoreError().find("Unable to create /nonexistent-mview-folder/ILIST-"),
              std::string::npos)
        << s->LastStoreError();
    EXPECT_EQ(s->PWBitmap(), nullptr);
    Pump();  // painting an entry without pixels is fine

    EventLog log(s);
    EXPECT_EQ(s->AppendStoredImage(b.get(), "/photos/a.jpg"), -1);
    EXPECT_EQ(s->ImageCount(), 1);
    EXPECT_EQ(s->SelectedImage(), 0);
    // The entry did exist for a moment at index 1 and was taken back, so handlers see its
    // destruction, and the selection is on entry 0 again.
    EXPECT_EQ(log.Only("destroy"), (Strings{"destroy 1"}));
    EXPECT_NE(s->LastStoreError().find("Unable to create"), std::string::npos);
    EXPECT_EQ(s->AppendStoredImage(nullptr, "/photos/a.jpg"), -1);
    EXPECT_EQ(s->ImageCount(), 1);

    // Restored while the same strip is alive, to show that it recovers without being rebuilt. A
    // variable that was not set before is removed, not left as an empty string.
    if (old)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(s->AppendStoredImage(b.get(), "/photos/b.jpg"), 1);
    EXPECT_EQ(s->LastStoreError(), "");
    EXPECT_EQ(s->ImageFileName(1), "/photos/b.jpg");
    EXPECT_EQ(s->ImageWidth(1), 30);
    EXPECT_EQ(s->SelectedImage(), 1);
    // The entry whose first SetImage failed accepts its pixels now; the earlier failure left no
    // lasting mark on it.
    EXPECT_TRUE(s->SetImage(0, b.get()));
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(StripList, ImageCacheUseDiskChangeClears) {
  w.Append(2);
  s->SetImageCacheUseDisk(true);  // unchanged: nothing happens
  EXPECT_EQ(s->ImageCount(), 2);
  // A real change of the setting drops all entries, not just the cached pictures, so callers have
  // to fill the strip again.
  s->SetImageCacheUseDisk(false);
  EXPECT_EQ(s->ImageCount(), 0);
  EXPECT_FALSE(s->ImageCacheUseDisk());
  w.Append(2);
  EXPECT_EQ(s->ImageWidth(1), 60);
}

}  // namespace
