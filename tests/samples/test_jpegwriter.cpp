// The shared JPEG writer refuses what libjpeg would give up on half-way, keeps the reason, and
// leaves no partial file behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/pw_jpeg_fixtures.h"
#include "platform/temp_folder.h"
#include "samples/pw_jpegwriter.h"

namespace {

// One input the writer must refuse. MarkerBytes of 0 adds no marker, and NoSamples passes a null
// pointer in place of the pixels.
struct TRefusal {
  const char* Name;
  int Width, Height;
  size_t MarkerBytes;
  bool NoSamples;
};

}  // namespace

TEST(JpegWriter, RefusesWithAReasonAndWritesNothing) {
  const TRefusal cases[] = {
      {"no samples", 16, 16, 0, true},
      {"empty", 0, 16, 0, false},
      {"negative", 16, -1, 0, false},
      {"over the format's limit", 70000, 1, 0, false},
      {"marker too long", 16, 16, 65534, false},
  };
  // Enough for 16 x 16 at three bytes a pixel, 768 in all. The 70000 x 1 case would need 210000,
  // so it must be refused before the samples are read.
  const std::vector<uint8_t> px(16 * 16 * 3, 128);
  TempFolder tmp;
  for (const TRefusal& c : cases) {
    TJpegWriteOptions o;
    o.Width = c.Width;
    o.Height = c.Height;
    if (c.MarkerBytes) o.Markers.push_back({0xE1, std::vector<uint8_t>(c.MarkerBytes, 0)});
    const uint8_t* samples = c.NoSamples ? nullptr : px.data();
    // Filled beforehand, so an empty result shows that a refusal clears the caller's buffer.
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(CompressJpeg(o, samples, out, &error)) << c.Name;
    EXPECT_TRUE(out.empty()) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
    const std::string file = tmp.Path() + "refused.jpg";
    // Cleared so that the text checked below can only come from the file call.
    error.clear();
    EXPECT_FALSE(CompressJpegToFile(file, o, samples, &error)) << c.Name;
    // rfind from position 0 tests for a prefix; the reason follows it and is left open.
    EXPECT_EQ(error.rfind("cannot write " + file + ": ", 0), 0u) << c.Name << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.Name;
  }
  // The longest segment libjpeg takes still goes through.
  TJpegWriteOptions o;
  o.Width = o.Height = 16;
  // A segment's two-byte length counts itself too: 65533 + 2 = 65535, the largest value it holds,
  // so the 65534 bytes refused above are one too many.
  o.Markers.push_back({0xE1, std::vector<uint8_t>(65533, 0)});
  std::vector<uint8_t> out;
  EXPECT_TRUE(CompressJpeg(o, px.data(), out));
  EXPECT_TRUE(pwtest::DecodeWithLibjpeg(out).Ok);
}

TEST(JpegWriter, FileIsTheSameAsMemoryAndAMissingFolderIsNamed) {
  TJpegWriteOptions o;
  o.Width = 40;
  o.Height = 30;
  const std::vector<uint8_t> px = pwtest::MakePhotoPixels(o.Width, o.Height, 3);
  std::vector<uint8_t> mem;
  ASSERT_TRUE(CompressJpeg(o, px.data(), mem));
  TempFolder tmp;
  const std::string file = tmp.Path() + "a.jpg";
  ASSERT_TRUE(CompressJpegToFile(file, o, px.data()));
  EXPECT_EQ(std::filesystem::file_size(file), mem.size());

  // Options and samples are the ones that just worked, so only the path can cause this failure.
  // The message is compared whole and differs from the "cannot write" of a refused image.
  const std::string missing = tmp.Path() + "no/such/a.jpg";
  std::string error;
  EXPECT_FALSE(CompressJpegToFile(missing, o, px.data(), &error));
  EXPECT_EQ(error, "cannot create " + missing);
}
