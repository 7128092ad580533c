// pixwell-thumbnail IN.jpg OUT.ppm [WIDTH HEIGHT]: a shadowed thumbnail of a JPEG file, made by
// the installed Pixwell library and written as a binary PPM.
#include <pixwell/pixwell.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static bool WritePPM(TPWBitmap& Bitmap, const char* FileName) {
  if (Bitmap.PixelFormat() != pw24RGB) Bitmap.SetPixelFormat(pw24RGB);
  std::FILE* f = std::fopen(FileName, "wb");
  if (!f) return false;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<unsigned char> row(3 * size_t(w));
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    const unsigned char* src = Bitmap.GetScanline(y);  // blue, green, red
    for (int x = 0; x < w; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: pixwell-thumbnail IN.jpg OUT.ppm [WIDTH HEIGHT]\n");
    return 2;
  }
  const int width = argc == 5 ? std::atoi(argv[3]) : 160;
  const int height = argc == 5 ? std::atoi(argv[4]) : 120;
  TPWBitmap thumbnail;
  // Decoded straight at a reduced size, fitted into the box, outlined in white and given a soft
  // shadow of radius 4 and offset 4 on a white background.
  if (!LoadThumbnailFromFile(&thumbnail, argv[1], width, height, false, true, rfFastLinear, true,
                             clWhite, true, 4, 4, clBlack, clWhite)) {
    std::fprintf(stderr, "pixwell-thumbnail: cannot load %s\n", argv[1]);
    return 1;
  }
  if (!WritePPM(thumbnail, argv[2])) {
    std::fprintf(stderr, "pixwell-thumbnail: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s %dx%d (Pixwell %s)\n", argv[2], thumbnail.Width(), thumbnail.Height(),
              PIXWELL_VERSION_STRING);
  return 0;
}
