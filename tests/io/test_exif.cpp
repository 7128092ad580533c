// The getters of TPWExifData each accept one exact format: the two readers built on it rely on
// that to keep their own rules (one also takes LONG and signed rationals, the other does not).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/pw_exif.h"

namespace {

// Count is the number of elements, not bytes: one RATIONAL has Count 1 and eight bytes of Value.
// Nothing here checks the two against each other.
struct TTag {
  uint16_t Tag;
  uint16_t Type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
  uint32_t Count;
  std::vector<uint8_t> Value;  // already in the block's byte order
};

// "Exif\0\0" and a TIFF structure with one directory holding Tags (in ascending tag order).
class TExifBlock {
public:
  // Values must come from the helpers of the block that writes them, or their byte order will not
  // match the directory's.
  explicit TExifBlock(bool BigEndian) : fBig(BigEndian) {}

  std::vector<uint8_t> U16(uint32_t v) const { return Bytes(v, 2); }
  std::vector<uint8_t> U32(uint32_t v) const { return Bytes(v, 4); }
  // Numerator first, then denominator. Signed parts are passed as their two's complement, so -3
  // arrives as 0xFFFFFFFD.
  std::vector<uint8_t> Ratio(uint32_t n, uint32_t d) const {
    std::vector<uint8_t> r = U32(n), b = U32(d);
    r.insert(r.end(), b.begin(), b.end());
    return r;
  }

  // Writes the directory to out while collecting long values in extra, which is appended last.
  // Offsets count from the TIFF header, so the six bytes of the Exif prefix are not included.
  std::vector<uint8_t> Make(const std::vector<TTag>& Tags) const {
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    Add(out, fBig ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0});
    Add(out, U32(8));
    Add(out, U16(static_cast<uint32_t>(Tags.size())));
    std::vector<uint8_t> extra;
    // Header, entry count, entries and next-directory offset come before the long values: 26 for
    // one tag, 38 for two. With two rationals the second is therefore at 38 + 8 = 46.
    const uint32_t extraAt = 8 + 2 + 12 * static_cast<uint32_t>(Tags.size()) + 4;
    for (const TTag& t : Tags) {
      Add(out, U16(t.Tag));
      Add(out, U16(t.Type));
      Add(out, U32(t.Count));
      std::vector<uint8_t> v = t.Value;
      if (v.size() > 4) {
        Add(out, U32(extraAt + static_cast<uint32_t>(extra.size())));
        Add(extra, v);
      } else {
        // Short values stay in the entry, padded behind: a big-endian SHORT 6 becomes 00 06 00 00.
        v.resize(4, 0);
        Add(out, v);
      }
    }
    Add(out, U32(0));
    Add(out, extra);
    return out;
  }

private:
  std::vector<uint8_t> Bytes(uint32_t v, int n) const {
    std::vector<uint8_t> r(static_cast<size_t>(n));
    // Byte i of the number, counted from the lowest, goes to the mirrored place in big-endian
    // order: 6 in two bytes gives 00 06, otherwise 06 00.
    for (int i = 0; i < n; ++i) r[static_cast<size_t>(fBig ? n - 1 - i : i)] = uint8_t(v >> (8 * i));
    return r;
  }
  static void Add(std::vector<uint8_t>& to, const std::vector<uint8_t>& v) {
    to.insert(to.end(), v.begin(), v.end());
  }
  bool fBig;
};

// At most one of the four flags is set in a case, and Value is what that getter must deliver.
struct TNumberCase {
  const char* Name;
  uint16_t Type;
  bool BigEndian;
  bool Short, Long, Rational, SRational;  // which getter answers
  double Value;
};

class ExifNumbers : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(ExifNumbers, OnlyTheGetterOfTheStoredFormatAnswers) {
  const TNumberCase& c = GetParam();
  const TExifBlock b(c.BigEndian);
  std::vector<uint8_t> v;
  if (c.Type == 3) v = b.U16(6);
  if (c.Type == 4) v = b.U32(6);
  if (c.Type == 5) v = b.Ratio(600, 2);
  if (c.Type == 10) v = b.Ratio(static_cast<uint32_t>(-3), 2);
  // The tag is the same for all formats, so only the stored type can decide which getter answers.
  const std::vector<uint8_t> bytes = b.Make({{0x011A, c.Type, 1, v}});  // XResolution
  const TPWExifData x(bytes.data(), bytes.size());
  // Without this check a block that failed to parse would look like getters correctly refusing a
  // format.
  ASSERT_TRUE(x.HasTags(EXIF_IFD_0));
  // No case has the value -7, so finding it afterwards proves that a refusing getter left its
  // output alone.
  int i = -7;
  double d = -7;
  EXPECT_EQ(x.Short(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, i), c.Short);
  EXPECT_EQ(x.Long(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, i), c.Long);
  EXPECT_EQ(i, c.Short || c.Long ? static_cast<int>(c.Value) : -7);
  const bool r = x.Rational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, d);
  const bool s = x.SRational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, d);
  EXPECT_EQ(r, c.Rational);
  EXPECT_EQ(s, c.SRational);
  EXPECT_DOUBLE_EQ(d, c.Rational || c.SRational ? c.Value : -7);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExifNumbers,
    ::testing::Values(TNumberCase{"ShortLE", 3, false, true, false, false, false, 6},
                      TNumberCase{"ShortBE", 3, true, true, false, false, false, 6},
                      TNumberCase{"LongBE", 4, true, false, true, false, false, 6},
                      TNumberCase{"RationalLE", 5, false, false, false, true, false, 300},
                      TNumberCase{"RationalBE", 5, true, false, false, true, false, 300},
                      TNumberCase{"SRationalLE", 10, false, false, false, false, true, -1.5}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ExifData, ZeroDenominatorIsNoValue) {
  const TExifBlock b(false);
  // Each entry has the type its getter accepts, so only the zero denominator can cause the
  // refusal.
  const std::vector<uint8_t> bytes =
      b.Make({{0x011A, 5, 1, b.Ratio(72, 0)}, {0x011B, 10, 1, b.Ratio(72, 0)}});
  const TPWExifData x(bytes.data(), bytes.size());
  double d = 5;
  EXPECT_FALSE(x.Rational(EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, d));
  EXPECT_FALSE(x.SRational(EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, d));
  EXPECT_EQ(d, 5);
}

TEST(ExifData, TextsCutAtZeroAndStrictTextRefusesNumbers) {
  const TExifBlock b(false);
  // Both values exceed four bytes and are reached through an offset. The second has a zero in the
  // middle, which separates the getters that cut from the one that does not.
  const std::vector<uint8_t> bytes = b.Make({
      {0x010F, 2, 8, {'C', 'a', 'm', 'e', 'r', 'a', 0, 0}},  // Make, ASCII
      {0x0110, 1, 6, {'M', 'o', 0, 'd', 'e', 'l'}},          // Model stored as BYTE
  });
  const TPWExifData x(bytes.data(), bytes.size());
  EXPECT_EQ(x.Text(EXIF_IFD_0, EXIF_TAG_MAKE), "Camera");
  EXPECT_EQ(x.StrictText(EXIF_IFD_0, EXIF_TAG_MAKE), "Camera");
  EXPECT_EQ(x.Text(EXIF_IFD_0, EXIF_TAG_MODEL), "Mo");
  EXPECT_EQ(x.StrictText(EXIF_IFD_0, EXIF_TAG_MODEL), "");
  // The expected string needs its length, since the zero inside would otherwise end it at "Mo".
  EXPECT_EQ(x.Bytes(EXIF_IFD_0, EXIF_TAG_MODEL), std::string("Mo\0del", 6));
  // A tag that is absent, and below it a directory that is absent, both read as empty text.
  EXPECT_EQ(x.Text(EXIF_IFD_0, EXIF_TAG_SOFTWARE), "");
  EXPECT_EQ(x.Bytes(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "");
}

TEST(ExifData, DamagedOrMissingBlocksHaveNoTags) {
  const TExifBlock b(false);
  std::vector<uint8_t> cut = b.Make({{0x010F, 2, 8, {'C', 'a', 'm', 'e', 'r', 'a', 0, 0}}});
  // Sixteen bytes are the prefix (6), the TIFF header (8) and the entry count (2): the directory
  // promises an entry that is missing.
  cut.resize(16);
  const std::vector<uint8_t> noise(64, 0xA5);
  for (const std::vector<uint8_t>& v : {cut, noise}) {
    const TPWExifData x(v.data(), v.size());
    EXPECT_FALSE(x.HasTags(EXIF_IFD_0));
    EXPECT_EQ(x.Text(EXIF_IFD_0, EXIF_TAG_MAKE), "");
    // Starts nonzero to show that a failed thumbnail request sets the size to 0, unlike the number
    // getters, which leave their output as it was.
    size_t size = 99;
    EXPECT_EQ(x.Thumbnail(size), nullptr);
    EXPECT_EQ(size, 0u);
  }
  // A null pointer with size 0 is accepted and acts as a block without tags.
  const TPWExifData empty(nullptr, 0);
  int i = 3;
  EXPECT_FALSE(empty.Short(EXIF_IFD_0, EXIF_TAG_ORIENTATION, i));
  EXPECT_EQ(i, 3);
}

}  // namespace
