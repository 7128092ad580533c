// Helpers of the Qt suite's tests.
#pragma once

#include <QImage>
#include <QString>

#include <string>

#include "common/pw_image_fixtures.h"

namespace pwtest {

// Writes Image to File in Format with its transparency (WebP losslessly). Qt writes no GIF: a
// GIF is the fixtures' transparent one of Image's size.
inline bool WriteTransparentImageFile(const std::string& File, const char* Format,
                                      const QImage& Image) {
  if (std::string(Format) == "gif")
    return WriteTransparentGif(File, Image.width(), Image.height(), 0x3366cc);
  return Image.save(QString::fromStdString(File), Format, 100);
}

}  // namespace pwtest
