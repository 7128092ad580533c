// Mapping device pixels to Qt's logical ones at fractional ratios.
#include <gtest/gtest.h>

#include <QRect>

#include <cmath>

#include "platform/pw_controls_qt.h"

namespace {

// Fractional ratios: each edge is rounded by itself, so neighbours stay neighbours and a
// device length never becomes a logical zero.
TEST(DeviceRatioRounding, EdgesRoundOneByOne) {
  for (double r : {1.25, 1.5, 1.75, 2.0}) {
    SCOPED_TRACE(r);
    const QRect a = PWLogicalRect(0, 0, 101, 37, r);
    const QRect b = PWLogicalRect(101, 37, 57, 20, r);
    EXPECT_EQ(a.x() + a.width(), b.x());
    EXPECT_EQ(a.y() + a.height(), b.y());
    EXPECT_EQ(b.x() + b.width(), static_cast<int>(std::lround(158 / r)));
    EXPECT_EQ(PWLogicalLength(1, r), 1);
  }
  EXPECT_EQ(PWLogicalRect(3, 5, 7, 9, 1.0), QRect(3, 5, 7, 9));
}

}  // namespace
