// The standard controls: button, edit box, status bar; the form's measuring canvas.
#include <gtest/gtest.h>

#include <memory>

#include "common/pw_gui_environment.h"
#include "platform/pw_controls_std.h"
#include "platform/testsupport/pw_testhooks.h"

namespace {

// Drives standard controls on a shown 400 by 200 form and checks what they report back. Every test
// gets a fresh form from SetUp, makes its control with that form as owner and frees nothing
// itself. Pointer and key input goes in through PWSendMouse and PWSendKey; results come back
// through the controls' callbacks and getters.
struct StdForm : ::testing::Test {
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 200);
    form->Show();
  }
  std::unique_ptr<TForm> form;
};

}  // namespace

TEST_F(StdForm, ButtonClicksThroughItsWindowAndFromCode) {
  auto* b = new TButton(form.get());
  b->SetBounds(8, 4, 121, 33);
  b->SetCaption("Open Folder");
  b->SetHint("Load images");
  b->SetShowHint(true);
  int clicks = 0;
  b->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, b);
    ++clicks;
  };
  // Parenting to the shown form gives the button its window, so the caption and handler set
  // earlier must still hold afterwards.
  b->SetParent(form.get());
  ASSERT_TRUE(b->HandleAllocated());
  ASSERT_TRUE(PWSendMouse(b, pwmaPress, mbLeft, 0, 20, 10));
  ASSERT_TRUE(PWSendMouse(b, pwmaRelease, mbLeft, 0, 20, 10));
  EXPECT_EQ(clicks, 1);
  b->Click();
  EXPECT_EQ(clicks, 2);
  // A disabled button ignores the pointer.
  b->SetEnabled(false);
  // The result is not asserted here; the count staying at 2 shows that the click was ignored.
  PWSendMouse(b, pwmaPress, mbLeft, 0, 20, 10);
  PWSendMouse(b, pwmaRelease, mbLeft, 0, 20, 10);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(b->Caption(), "Open Folder");
}

TEST_F(StdForm, EditKeepsItsTextAndReportsTyping) {
  auto* e = new TEdit(form.get());
  e->SetBounds(262, 8, 385, 23);
  e->SetTextHint("Select a folder");
  int changes = 0;
  e->OnChange = [&](TObject*) { ++changes; };
  e->SetText("/tmp");  // before the window exists
  // Setting text from code counts as a change even without a window. Getting the window must not
  // count again, so the typed X makes 2, not 3.
  EXPECT_EQ(changes, 1);
  e->SetParent(form.get());
  EXPECT_EQ(e->Text(), "/tmp");
  ASSERT_TRUE(PWSendKey(e, 'X', ssShift, true));
  EXPECT_EQ(e->Text(), "/tmpX");
  EXPECT_EQ(changes, 2);
  e->SetText("");
  EXPECT_EQ(e->Text(), "");
  EXPECT_EQ(e->TextHint(), "Select a folder");
}

TEST_F(StdForm, StatusBarPanelsAndBottomAlignment) {
  auto* sb = new TStatusBar(form.get());
  sb->SetParent(form.get());
  for (int w : {250, 200, 100, 125, 125, 50}) sb->AddPanel(w);
  EXPECT_EQ(sb->PanelCount(), 6);
  sb->SetPanelText(2, "Selected: 3");
  EXPECT_EQ(sb->Panel(2).Text, "Selected: 3");
  EXPECT_EQ(sb->Panel(0).Width, 250);
  // The top follows the form's height: 200 - 19 = 181 here, and 281 once the form is 300 high.
  EXPECT_EQ(sb->Top(), 200 - 19);
  EXPECT_EQ(sb->Width(), 400);
  form->SetBounds(0, 0, 500, 300);
  EXPECT_EQ(sb->Top(), 300 - 19);
  EXPECT_EQ(sb->Width(), 500);
}

TEST_F(StdForm, FormCanvasMeasuresWithTheFormsFont) {
  form->Font()->SetHeight(-12);
  const int w12 = form->Canvas()->TextWidth("Threaded Thumbnail Creation");
  form->Font()->SetHeight(-24);
  // A canvas that kept the font of the first measurement would give equal widths here.
  const int w24 = form->Canvas()->TextWidth("Threaded Thumbnail Creation");
  EXPECT_GT(w12, 0);
  EXPECT_GT(w24, w12);
}
