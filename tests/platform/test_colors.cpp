/*
 * Checks that ColorToRGB resolves system colours to fixed values when no GUI application exists,
 * and returns plain colours as they are.
 */
#include <gtest/gtest.h>

#include "platform/pw_system.h"
#include "platform/pw_types.h"

TEST(Colors, SystemColoursWithoutApplicationUseTheLightTheme) {
  if (PlatformHasGuiApplication()) GTEST_SKIP() << "an application exists in this process";
  struct Case {
    TColor sys;
    uint32_t rgb;
  } cases[] = {
      {clBtnFace, 0xF0F0F0}, {clWindow, 0xFFFFFF},   {clWindowText, 0x000000},
      {clBtnShadow, 0xA0A0A0}, {cl3DLight, 0xE3E3E3}, {clHighlight, 0x0078D7},
  };
  for (const Case& c : cases) {
    const TColor v = ColorToRGB(c.sys);
    // The table is written as 0xRRGGBB, so clHighlight's 0x0078D7 must give red 0x00, green 0x78
    // and blue 0xD7.
    EXPECT_EQ(GetRValue(v), (c.rgb >> 16) & 0xFF);
    EXPECT_EQ(GetGValue(v), (c.rgb >> 8) & 0xFF);
    EXPECT_EQ(GetBValue(v), c.rgb & 0xFF);
  }
}

TEST(Colors, PlainColoursPassUnchanged) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);  // no such system colour
  // Red occupies the lowest byte of a TColor.
  EXPECT_EQ(RGBToColor(1, 2, 3), 0x030201);
}
