/*
 * Builds small buffers that carry just enough of a format's signature, runs the detection over
 * them and compares the numeric type code with the expected one. Table cases go through a helper
 * that starts at position 0, while the tests about the start position put eight junk bytes in
 * front. The own-format content tests are installed process-wide, so the test that installs
 * recorders also removes them, and the recorders report through two globals. The last tests write
 * files to a scratch folder and weigh content against extension.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/pw_image_fixtures.h"
#include "io/pw_detect.h"
#include "platform/pw_stream.h"

using pwtest::TBytes;

namespace {

// The length is passed along because many signatures contain zero bytes, where a constructor
// taking only the text would stop.
TBytes Bytes(const char* s, size_t n) { return TBytes(s, s + n); }

// Adds zeros up to size but never cuts: 8 bytes padded to 20 gain 12 zeros, while a buffer already
// longer than size keeps its length.
TBytes Padded(TBytes b, size_t size) {
  b.resize(std::max(b.size(), size), 0);
  return b;
}

TIOFileType DetectBytes(const TBytes& b) {
  TMemoryStream ms;
  if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Writing leaves the stream at its end, and the detection starts wherever the stream stands.
  ms.SetPosition(0);
  return DetectStreamFormat(&ms);
}

// Little-endian TIFF with one directory holding the given (tag, SHORT value) entries.
TBytes TiffWith(const std::vector<std::pair<uint16_t, uint16_t>>& tags) {
  // The byte order mark, the number 42 and the directory's offset, 8, which is the byte right
  // after this header.
  TBytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // The entry count takes two bytes, low byte first. The high one is fixed at 0, so the list can
  // hold at most 255 tags.
  b.push_back(static_cast<uint8_t>(tags.size()));
  b.push_back(0);
  for (auto [tag, v] : tags) {
    // Twelve bytes per entry: tag, field type 3 for SHORT, a count of 1, and the value in the
    // first half of its four-byte field. Tag 262 is stored as 6, 1.
    const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), 3, 0, 1, 0, 0, 0, uint8_t(v), uint8_t(v >> 8), 0, 0};
    b.insert(b.end(), e, e + 12);
  }
  // A next-directory offset of 0 ends the chain. With three tags the data is now 8 + 2 + 36 + 4 =
  // 50 bytes long, before the padding.
  b.insert(b.end(), {0, 0, 0, 0});
  return Padded(b, 300);
}

struct TSignatureCase {
  const char* Name;
  TBytes Data;
  TIOFileType Expected;
};

}  // namespace

TEST(DetectStreamFormat, RecognisesEachSignature) {
  const TBytes jpeg = pwtest::MakeJpeg(16, 16);
  ASSERT_FALSE(jpeg.empty());
  TBytes afterZeros(40, 0);
  afterZeros.insert(afterZeros.end(), jpeg.begin(), jpeg.end());
  TBytes after149(149, 'x');
  // The JPEG starts at index 149 here, the last of the searched positions 0 to 149. In after150 it
  // starts one byte later and must not be found.
  after149.insert(after149.end(), jpeg.begin(), jpeg.end());
  TBytes after150(150, 'x');
  after150.insert(after150.end(), jpeg.begin(), jpeg.end());
  // The DICM mark follows a preamble of 128 bytes, so it is out of place at the start of the data.
  TBytes dicom(128, 0);
  dicom.insert(dicom.end(), {'D', 'I', 'C', 'M'});
  TBytes pcx = {0x0A, 5, 1, 8};
  const std::string svgText = std::string(100, ' ') + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const TBytes svg(svgText.begin(), svgText.end());
  // A tar header carries its mark at offset 257, behind the name and number fields.
  TBytes tar(257, 0);
  tar.insert(tar.end(), {'u', 's', 't', 'a', 'r'});

  // The three rows made by TiffWith share their size tags and differ only in the last tag, which
  // alone moves the result from 1 to 20.
  const std::vector<TSignatureCase> cases = {
      {"own JPEG header", Padded(Bytes("JFIF\0\0\0\0", 8), 20), 3},
      {"GIF", Padded(Bytes("GIF89a", 6), 20), 2},
      {"own PCX header", Padded(Bytes("PCX2\0", 5), 20), 4},
      {"PCX", Padded(pcx, 200), 4},
      {"own TIFF header", Padded(Bytes("TIFF\0", 5), 20), 1},
      {"HD Photo", Padded(Bytes("II\xBC\x01", 4), 64), 29},
      {"TIFF", TiffWith({{256, 640}, {257, 480}, {262, 2}}), 1},
      {"Olympus raw TIFF", Padded(Bytes("IIRO\x08\0\0\0\0\0", 10), 64), 20},
      {"DNG", TiffWith({{256, 640}, {257, 480}, {50706, 1}}), 20},
      {"CFA TIFF", TiffWith({{256, 640}, {257, 480}, {262, 32803}}), 20},
      {"PNG", Padded(Bytes("\x89PNG\r\n\x1a\n", 8), 40), 8},
      {"DICOM", Padded(dicom, 200), 28},
      {"icon", Padded(Bytes("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\x16\0\0\0", 22), 100), 6},
      {"cursor", Padded(Bytes("\0\0\2\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\x16\0\0\0", 22), 100), 7},
      {"Targa", Padded(Bytes("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\0", 18), 100), 11},
      {"PPM", Padded(Bytes("P6\n4 4\n255\n", 11), 60), 12},
      {"JPEG 2000", Padded(Bytes("\0\0\0\x0CjP  \r\n\x87\n", 12), 40), 13},
      {"J2K", Padded(Bytes("\xFF\x4F\xFF\x51", 4), 40), 14},
      {"AVI", Padded(Bytes("RIFF\0\0\0\0AVI ", 12), 40), 15},
      {"DCX", Padded(Bytes("\xB1\x68\xDE\x3A", 4), 40), 19},
      {"WMF", Padded(Bytes("\xD7\xCD\xC6\x9A", 4), 40), 9},
      {"PSD", Padded(Bytes("8BPS\0\1", 6), 40), 24},
      {"JPEG", jpeg, 3},
      {"JPEG after 40 zero bytes", afterZeros, 3},
      {"JPEG after 149 bytes", after149, 3},
      {"BMP", Padded(Bytes("BM", 2), 60), 5},
      {"PDF", Padded(Bytes("%PDF-1.4", 8), 60), 18},
      {"SVG", svg, 31},
      {"WebP", Padded(Bytes("RIFF\0\0\0\0WEBPVP8 ", 16), 60), 34},
      {"zip", Padded(Bytes("PK\3\4", 4), 60), 8292},
      {"tar", Padded(tar, 600), 8292},
      {"empty", {}, 0},
      {"unknown", Padded(Bytes("hello world", 11), 64), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectBytes(c.Data), c.Expected) << c.Name;
  // The same six bytes are recognised in the table, where they are padded to 20.
  EXPECT_NE(DetectBytes(Bytes("GIF89a", 6)), 2) << "the GIF test needs more than 13 bytes";
  EXPECT_NE(DetectBytes(after150), 3) << "the JPEG start is looked for in the first 150 positions only";
}

namespace {

// Content tests of the library's own vector-objects, layers and vector-advanced files, as their
// units install them: each records that it ran and where the stream stood, and answers yes for
// the one code the case names.
std::vector<std::pair<TIOFileType, int64_t>> gOwnTestCalls;
// The code for which the recorder answers yes; 0 matches none of the installed tests.
TIOFileType gOwnTestYes = 0;

bool RecordingOwnTest(TStream& Stream, TIOFileType FileType) {
  // Logged before the stream moves, so the entry holds the position that the detection handed
  // over.
  gOwnTestCalls.emplace_back(FileType, Stream.Position());
  Stream.SetPosition(Stream.Position() + 3);  // a test that reads; detection puts it back
  return FileType == gOwnTestYes;
}

}  // namespace

// The three tests run after Photoshop and before the JPEG start, in the order 25, 26, 27, each
// from the detection's start position.
TEST(DetectStreamFormat, OwnFormatTestsRunInTheirPlace) {
  // The recorders stay installed for the whole process until the loop at the end passes nullptr.
  // The checks in between are all EXPECT, so a failed one does not skip that removal.
  for (TIOFileType t : {25, 26, 27}) SetOwnFormatContentTest(t, RecordingOwnTest);
  struct TCase {
    const char* Name;
    TBytes Data;
    TIOFileType Yes;
    TIOFileType Expected;
    // The codes whose tests must run, in order. A yes ends the search: when 26 answers, 27 is
    // absent.
    std::vector<TIOFileType> Ran;
  } cases[] = {
      {"JPEG, none answers", pwtest::MakeJpeg(8, 8), 0, 3, {25, 26, 27}},
      {"JPEG, layers answers", pwtest::MakeJpeg(8, 8), 26, 26, {25, 26}},
      {"BMP, vector advanced answers", Padded(Bytes("BM", 2), 60), 27, 27, {25, 26, 27}},
      {"Photoshop goes first", Padded(Bytes("8BPS\0\1", 6), 40), 25, 24, {}},
  };
  for (const TCase& c : cases) {
    gOwnTestCalls.clear();
    gOwnTestYes = c.Yes;
    TMemoryStream ms;
    ms.WriteBuffer("garbage!", 8);
    ms.WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
    ms.SetPosition(8);
    EXPECT_EQ(DetectStreamFormat(&ms), c.Expected) << c.Name;
    // A recorder that answered yes left the stream at 8 + 3 = 11, so this also covers putting the
    // position back after a match.
    EXPECT_EQ(ms.Position(), 8) << c.Name;
    std::vector<TIOFileType> ran;
    for (auto [t, pos] : gOwnTestCalls) {
      ran.push_back(t);
      EXPECT_EQ(pos, 8) << c.Name << " test " << t;
    }
    EXPECT_EQ(ran, c.Ran) << c.Name;
  }
  for (TIOFileType t : {25, 26, 27}) SetOwnFormatContentTest(t, nullptr);
  gOwnTestCalls.clear();
  EXPECT_EQ(DetectBytes(pwtest::MakeJpeg(8, 8)), 3) << "without the units, no content is theirs";
  EXPECT_TRUE(gOwnTestCalls.empty());
}

TEST(DetectStreamFormat, StartsAtAndRestoresThePosition) {
  const TBytes png = Padded(Bytes("\x89PNG\r\n\x1a\n", 8), 40);
  TMemoryStream ms;
  ms.WriteBuffer("garbage!", 8);
  ms.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  ms.SetPosition(8);
  // This 8 is the type code of PNG; the 8 in the next check is the start position. They are equal
  // by coincidence.
  EXPECT_EQ(DetectStreamFormat(&ms), 8);
  EXPECT_EQ(ms.Position(), 8);
}

TEST(DetectFileFormat, ModesAgainstTheExtension) {
  pwtest::TScratchDir dir;
  const std::string jpegAsPng = dir.File("photo.png");
  ASSERT_TRUE(pwtest::WriteBytes(jpegAsPng, pwtest::MakeJpeg(8, 8)));
  EXPECT_EQ(DetectFileFormat(jpegAsPng, pwdmContentOnly), 3);
  // The content says 3 and the extension stands for 8, so the mode that wants both to agree gives
  // 0.
  EXPECT_EQ(DetectFileFormat(jpegAsPng, pwdmContentAndExtension), 0);
  EXPECT_EQ(DetectFileFormat(jpegAsPng, pwdmContentElseExtension), 3);

  // A plain TIFF under a camera-raw extension counts as camera RAW whatever the mode.
  const std::string nef = dir.File("shot.nef");
  ASSERT_TRUE(pwtest::WriteFixture(nef, "tiff", 8, 8, pwtest::fkRGB));
  for (int mode : {0, 1, 2}) EXPECT_EQ(DetectFileFormat(nef, mode), 20) << mode;

  const std::string unknownPng = dir.File("noise.png");
  ASSERT_TRUE(pwtest::WriteBytes(unknownPng, Padded(Bytes("hello", 5), 64)));
  EXPECT_EQ(DetectFileFormat(unknownPng, pwdmContentOnly), 0);
  // No signature matches, so the extension decides and gives the code that real PNG content would
  // have.
  EXPECT_EQ(DetectFileFormat(unknownPng, pwdmContentElseExtension), 8);

  // An icon's content gives way to the extension it agrees with in mode 1.
  const std::string icoAsCur = dir.File("pointer.cur");
  // These are the bytes of the icon row in the signature table, where content alone gives 6. Under
  // this extension the answer is the cursor's 7.
  ASSERT_TRUE(pwtest::WriteBytes(
      icoAsCur, Padded(Bytes("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\x16\0\0\0", 22), 100)));
  EXPECT_EQ(DetectFileFormat(icoAsCur, pwdmContentAndExtension), 7);
}

TEST(DetectFileFormat, MissingFileOrFolderGivesZero) {
  pwtest::TScratchDir dir;
  // The mode that can fall back to the extension still gives 0 here: a name ending in jpg is not
  // enough without a file.
  EXPECT_EQ(DetectFileFormat(dir.File("nothing.jpg"), pwdmContentElseExtension), 0);
  EXPECT_EQ(DetectFileFormat(dir.Path(), pwdmContentOnly), 0);
  EXPECT_EQ(DetectFileFormat("", pwdmContentOnly), 0);
}
