/// \file
/// Colour management for the JPEG reader (Little CMS): the transform from a file's embedded
/// profile to sRGB, and the built-in Adobe RGB (1998) profile.
#pragma once

#include <cstdint>
#include <vector>

class TPWICC;

/// One transform from an input profile to sRGB, producing blue-green-red rows. Not copyable; use
/// one object from one thread at a time.
class TPWJpegColorTransform {
public:
  TPWJpegColorTransform() = default;
  ~TPWJpegColorTransform();
  TPWJpegColorTransform(const TPWJpegColorTransform&) = delete;
  TPWJpegColorTransform& operator=(const TPWJpegColorTransform&) = delete;

  /// Input rows are blue-green-red (Cmyk false) or Adobe-style inverted CMYK (Cmyk true).
  /// Returns false when the profile does not fit that kind of data.
  /// Any earlier transform is discarded first; an empty or unreadable profile gives false too.
  bool Create(const TPWICC& Input, bool Cmyk);
  /// Whether a transform was created.
  bool Usable() const { return fTransform != nullptr; }
  /// Converts one row of Width pixels from Src into blue-green-red Dst (3 bytes a pixel). Only
  /// while Usable.
  void Convert(const uint8_t* Src, uint8_t* Dst, int Width) const;
  /// Frees the transform (Usable becomes false).
  void Discard();

private:
  void* fTransform = nullptr;
};

/// The ICC bytes of the built-in Adobe RGB (1998) profile (built once, thread-safe; empty when
/// Little CMS cannot build it).
const std::vector<uint8_t>& PWAdobeRGB1998Profile();
