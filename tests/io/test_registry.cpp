/*
 * Checks the format registry: the order of its rows, lookup by type code and by extension,
 * matching against a mask list, and how a setting or an added row changes the results. The tests
 * share process-wide state, namely the registry rows and the settings object. A changed mask
 * setting is put back by a scope object, while the row added for type 4118 is not removed.
 * Expectations that depend on the imaging component branch on WICIsAvailable or skip.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/pw_settings.h"
#include "io/pw_registry.h"
#include "platform/pw_stream.h"

namespace {

// Restores the WIC mask setting a test changed.
class WICFileTypesScope {
public:
  // The initializer copies the current masks before the body overwrites them, so the old value is
  // kept.
  explicit WICFileTypesScope(const std::string& v) : fSaved(PWIOSettings().WICFileTypes) {
    PWIOSettings().WICFileTypes = v;
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later tests
  // see the original masks.
  ~WICFileTypesScope() { PWIOSettings().WICFileTypes = fSaved; }

private:
  std::string fSaved;
};

// Returns type codes in registry order, leaving out codes from 4096 up. That keeps the row 4118
// out of the order check whichever test runs first.
std::vector<TIOFileType> InternalCodes() {
  std::vector<TIOFileType> out;
  for (const auto& e : FileFormats())
    if (e->FileType < 4096) out.push_back(e->FileType);
  return out;
}

}  // namespace

TEST(Registry, RowsInRegistrationOrder) {
  // The sequence is compared, not just the set, and it is not numeric: 21 sits between 5 and 6,
  // and 28 between 8 and 9.
  std::vector<TIOFileType> expected = {1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11,
                                       12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 27, 26, 31};
  if (WICIsAvailable()) expected.insert(expected.end(), {29, 32, 33, 34, 99});
  else expected.push_back(34);
  EXPECT_EQ(InternalCodes(), expected);
  EXPECT_TRUE(WICIsAvailable()) << "the JPEG plugin of the imaging stand-in is installed";

  const TPWFileFormatInfo* jpeg = FileFormatInfoByType(ioJPEG);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->FullName, "JPEG Image");
  EXPECT_EQ(jpeg->Extensions, "JPEG;JPG;JPE;JIF;JFIF");
  EXPECT_TRUE(jpeg->InternalFormat);
  EXPECT_NE(jpeg->ReadFunction, nullptr);
  EXPECT_NE(jpeg->WriteFunction, nullptr);
  EXPECT_EQ(jpeg->CountFunction, nullptr);
  // A stream with no bytes must be rejected by the content check.
  TMemoryStream empty;
  EXPECT_FALSE(jpeg->TryFunction(empty, ioJPEG));

  const TPWFileFormatInfo* webp = FileFormatInfoByType(ioWEBP);
  ASSERT_NE(webp, nullptr);
  // With the imaging component the WebP row is read-only and counts frames through it.
  EXPECT_EQ(webp->WriteFunction != nullptr, !WICIsAvailable());
  EXPECT_EQ(webp->CountFunction != nullptr, WICIsAvailable());
  EXPECT_EQ(FileFormatInfoByType(ioCUR)->WriteFunction, nullptr);
  EXPECT_EQ(FileFormatInfoByType(ioPS)->ReadFunction, nullptr);
  EXPECT_EQ(FileFormatInfoByType(ioBMPRAW)->Extensions, "");
  // Codes without a row, such as 0 and the gap at 30, give null.
  EXPECT_EQ(FileFormatInfoByType(0), nullptr);
  EXPECT_EQ(FileFormatInfoByType(30), nullptr);
}

TEST(Registry, ExtensionsByIndex) {
  EXPECT_EQ(FileFormatExtension(ioJPEG, 0), "JPEG");
  EXPECT_EQ(FileFormatExtension(ioJPEG, 4), "JFIF");
  // The five JPEG extensions have indexes 0 to 4, so 5 and -1 both give an empty string.
  EXPECT_EQ(FileFormatExtension(ioJPEG, 5), "");
  EXPECT_EQ(FileFormatExtension(ioJPEG, -1), "");
  EXPECT_EQ(FileFormatExtension(ioRAW, 35), "SRW");
  EXPECT_EQ(FileFormatExtension(ioRAW, 36), "");
  EXPECT_EQ(FileFormatExtension(ioBMPRAW, 0), "");
  EXPECT_EQ(FileFormatExtension(12345, 0), "");
}

TEST(Registry, KnownFileFormats) {
  struct Case {
    const char* name;
    bool video;
    bool known;
  } cases[] = {
      {"/p/a.JPG", false, true},       {"/p/a.jpeg", false, true}, {"/p/a.JFIF", false, true},
      {"/p/a.jpe", false, true},       {"/p/a.jif", false, true},  {"/p/a.avi", false, false},
      {"/p/a.avi", true, true},        {"/p/a.MKV", true, true},   {"/p/a.eps", false, false},
      {"/p/a.ps", false, false},       {"/p/noext", false, false}, {"/p/a.", false, false},
      {"/p/a.pdf", false, false},      {"/p/a.cr2", false, true},  {"/p/a.png", false, true},
      {"/p.jpg/noext", false, false},  {"/p/a.jpg.txt", false, false},
  };
  // Matching ignores case and uses only the text after the last dot of the file name:
  // "/p.jpg/noext" has no extension and "a.jpg.txt" counts as txt. An avi is known only when video
  // is asked for.
  for (const Case& c : cases)
    EXPECT_EQ(IsKnownFileFormat(c.name, c.video), c.known) << c.name << " video " << c.video;
  EXPECT_EQ(ResolvedPDFEngine(), pwenNone);
}

TEST(Registry, FileTypeFromExtension) {
  EXPECT_EQ(FileTypeFromExtension("x.Jpg"), ioJPEG);
  EXPECT_EQ(FileTypeFromExtension("x.tif"), ioTIFF);
  EXPECT_EQ(FileTypeFromExtension("x.LYR"), ioPWN);
  EXPECT_EQ(FileTypeFromExtension("x.mp4"), ioMPEG);
  EXPECT_EQ(FileTypeFromExtension("x.wmv"), ioWMV);
  EXPECT_EQ(FileTypeFromExtension("x.avi"), ioUnknown);  // video, but no code from the extension
  EXPECT_EQ(FileTypeFromExtension("x.qqq"), ioUnknown);
  EXPECT_EQ(FileTypeFromExtension("x"), ioUnknown);
  // This lookup takes a bare extension, with or without its dot, unlike the file names above.
  EXPECT_EQ(FileFormatInfoByExtension("PNG")->FileType, ioPNG);
  EXPECT_EQ(FileFormatInfoByExtension(".png")->FileType, ioPNG);
  EXPECT_EQ(FileFormatInfoByExtension(""), nullptr);
}

TEST(Registry, ExtensionInList) {
  EXPECT_TRUE(ExtensionInList(".avi", "*.AVI;*.MPEG"));
  EXPECT_TRUE(ExtensionInList("AVI", "*.avi;*.MPEG"));
  EXPECT_TRUE(ExtensionInList(".mpeg", "*.AVI;*.MPEG"));
  // Entries match whole, so neither "mpe" nor "av" matches by being a prefix.
  EXPECT_FALSE(ExtensionInList(".mpe", "*.AVI;*.MPEG"));
  EXPECT_FALSE(ExtensionInList(".av", "*.AVI;*.MPEG"));
  EXPECT_FALSE(ExtensionInList("", "*.AVI;*.MPEG"));
  // A lone dot matches nothing, even with "." in the list; only "*.*" accepts an empty extension.
  EXPECT_FALSE(ExtensionInList(".", "*.AVI;."));
  EXPECT_TRUE(ExtensionInList("", "*.*"));
  EXPECT_TRUE(ExtensionInList("", "*.*;"));
  EXPECT_TRUE(ExtensionInList(".xyz", "*.*"));
}

TEST(Registry, OtherWICImagesFollowTheSetting) {
  if (!WICIsAvailable()) GTEST_SKIP() << "no imaging component";
  WICFileTypesScope scope("*.abc;*.xyz");
  const TPWFileFormatInfo* other = FileFormatInfoByType(ioOTHER_WIC);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->FullName, "Other Windows Images");
  // The row's extensions are derived from the masks: "*.abc;*.xyz" becomes "ABC;XYZ".
  EXPECT_EQ(other->Extensions, "ABC;XYZ");
  EXPECT_EQ(FileFormatExtension(ioOTHER_WIC, 1), "XYZ");
  EXPECT_EQ(FileTypeFromExtension("/p/a.XyZ"), ioOTHER_WIC);
  EXPECT_TRUE(IsKnownFileFormat("/p/a.abc", false));
  // A setting entry wins over a registry row for the same extension.
  PWIOSettings().WICFileTypes = "*.png";
  EXPECT_EQ(FileTypeFromExtension("/p/a.png"), ioOTHER_WIC);
  PWIOSettings().WICFileTypes = "";
  // With no masks left, png falls back to its own row and abc becomes unknown.
  EXPECT_EQ(FileTypeFromExtension("/p/a.png"), ioPNG);
  EXPECT_EQ(FileTypeFromExtension("/p/a.abc"), ioUnknown);
}

TEST(Registry, PluginRegistrationAppends) {
  const size_t before = FileFormats().size();
  // With both flags false nothing is added.
  RegisterFileFormat(4118, "Nothing", "NOPE", false, false);
  EXPECT_EQ(FileFormats().size(), before);
  RegisterFileFormat(4118, "Plug-in JPEG", "JPG;ZZQ", true, false);
  ASSERT_EQ(FileFormats().size(), before + 1);
  EXPECT_EQ(FileFormatInfoByType(4118)->FullName, "Plug-in JPEG");
  // The first match wins: the internal JPEG row keeps its extension.
  EXPECT_EQ(FileTypeFromExtension("a.jpg"), ioJPEG);
  EXPECT_EQ(FileTypeFromExtension("a.zzq"), 4118);
}

TEST(Registry, WICFrameCountOfBadDataIsZero) {
  TMemoryStream m;
  m.WriteBuffer("not an image", 12);
  EXPECT_EQ(WICFrameCount(m), 0);
  TMemoryStream empty;
  EXPECT_EQ(WICFrameCount(empty), 0);
}
