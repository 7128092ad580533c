// TPWExifData: one EXIF block opened through libexif for reading its tags as the file has them.
#pragma once

#include <libexif/exif-data.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TPWExifData {
public:
  // Data is an APP1 payload that starts with "Exif\0\0", or a whole JPEG file in which libexif
  // finds the first such block itself.
  TPWExifData(const uint8_t* Data, size_t Size);
  ~TPWExifData();
  TPWExifData(const TPWExifData&) = delete;
  TPWExifData& operator=(const TPWExifData&) = delete;

  bool Ok() const { return fData != nullptr; }
  // True when the directory was found and holds at least one tag.
  bool HasTags(ExifIfd Ifd) const;
  ExifEntry* Entry(ExifIfd Ifd, ExifTag Tag) const;

  // Each getter answers false (and leaves Out alone) when the tag is missing or of another format.
  bool Short(ExifIfd Ifd, ExifTag Tag, int& Out) const;
  bool Long(ExifIfd Ifd, ExifTag Tag, int& Out) const;
  // Every value of a SHORT or LONG entry (an array such as StripOffsets); false for other formats.
  bool Numbers(ExifIfd Ifd, ExifTag Tag, std::vector<uint32_t>& Out) const;
  // A zero denominator counts as no value.
  bool Rational(ExifIfd Ifd, ExifTag Tag, double& Out) const;
  bool SRational(ExifIfd Ifd, ExifTag Tag, double& Out) const;

  // The entry's bytes as text, cut at the first zero byte, whatever its format.
  std::string Text(ExifIfd Ifd, ExifTag Tag) const;
  // The same for ASCII and UNDEFINED entries only; empty for numbers.
  std::string StrictText(ExifIfd Ifd, ExifTag Tag) const;
  // Every byte of the entry, zeros included.
  std::string Bytes(ExifIfd Ifd, ExifTag Tag) const;

  // The embedded thumbnail (a JPEG stream) or nullptr with Size 0; owned by this object.
  const uint8_t* Thumbnail(size_t& Size) const;

private:
  ExifEntry* Sized(ExifIfd Ifd, ExifTag Tag, ExifFormat Format, unsigned MinSize) const;

  ExifData* fData;
  ExifByteOrder fOrder = EXIF_BYTE_ORDER_MOTOROLA;
};
