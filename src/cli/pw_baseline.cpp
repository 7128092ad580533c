// Baseline thumbnail: libjpeg straight, no library objects beyond the fit arithmetic.
#include "cli/pw_baseline.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "io/pw_ioparams.h"
#include "thumbs/pw_helperfunctions.h"

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts that
// pointer to the whole struct to reach jump.
struct TErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in BaselineDecodeJpeg instead, which then sees 1.
void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrorMgr*>(cinfo->err)->jump, 1); }
// Keeps libjpeg's warnings off stderr; a damaged file that can still be decoded counts as a
// success.
void Silent(j_common_ptr) {}

// Reserves the output; false instead of an exception so that nothing unwinds past libjpeg.
bool Reserve(std::vector<uint8_t>& Pixels, size_t Bytes) {
  try {
    Pixels.resize(Bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadWholeFile(const std::string& FileName, std::vector<uint8_t>& Data) {
  FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  // A failed seek gives -1 just as a failed ftell does, so the single size >= 0 test below covers
  // both.
  const long size = ok ? std::ftell(f) : -1;
  // The order matters: rewind, then make room, then read. A read shorter than the measured size is
  // a failure.
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0 && Reserve(Data, static_cast<size_t>(size)) &&
       std::fread(Data.data(), 1, Data.size(), f) == Data.size();
  std::fclose(f);
  return ok;
}

}  // namespace

bool BaselineDecodeJpeg(const std::string& FileName, int BoxWidth, int BoxHeight,
                        std::vector<uint8_t>& Pixels, int& Width, int& Height) {
  // The whole file in memory first: the cheapest way to feed the decoder.
  std::vector<uint8_t> data;
  if (!ReadWholeFile(FileName, data) || data.empty()) return false;
  jpeg_decompress_struct cinfo;
  TErrorMgr jerr;
  // jpeg_std_error fills in all the handlers and returns the address of pub, so the two
  // replacements have to be set after it.
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = ErrorExit;
  jerr.pub.output_message = Silent;
  // Any libjpeg error below lands here a second time with a nonzero value. The vectors in use were
  // built before this point, so the jump skips no destructor.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The scale and colour space must be set between these two calls: jpeg_read_header resets them
  // to defaults, and jpeg_start_decompress computes the output size from them.
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(JpegScaleDenominator(
      static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), BoxWidth, BoxHeight));
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * 3;
  if (!Reserve(Pixels, rowBytes * cinfo.output_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Reading a row advances output_scanline, which both ends the loop and places the next row in
  // Pixels.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = Pixels.data() + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  Width = static_cast<int>(cinfo.output_width);
  Height = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BaselineNearestResize(const std::vector<uint8_t>& Source, int SourceWidth, int SourceHeight,
                           std::vector<uint8_t>& Dest, int DestWidth, int DestHeight) {
  // Source and Dest must be different vectors, since Dest is resized before Source is read.
  Dest.resize(static_cast<size_t>(DestWidth) * DestHeight * 3);
  // Byte offsets of the source columns, worked out once for all rows. Shrinking 400 to 150
  // columns, x = 149 gives 149 * 400 / 150 = 397, so offset 1191; the result stays below
  // SourceWidth.
  std::vector<size_t> col(static_cast<size_t>(DestWidth));
  for (int x = 0; x < DestWidth; ++x)
    col[x] = static_cast<size_t>(static_cast<int64_t>(x) * SourceWidth / DestWidth) * 3;
  for (int y = 0; y < DestHeight; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * SourceHeight / DestHeight);
    const uint8_t* s = Source.data() + static_cast<size_t>(sy) * SourceWidth * 3;
    uint8_t* d = Dest.data() + static_cast<size_t>(y) * DestWidth * 3;
    for (int x = 0; x < DestWidth; ++x) std::memcpy(d + x * 3, s + col[x], 3);
  }
}

bool BaselineThumbnail(const std::string& FileName, int BoxWidth, int BoxHeight,
                       std::vector<uint8_t>& Pixels, int& Width, int& Height) {
  std::vector<uint8_t> decoded;
  int w = 0, h = 0;
  if (!BaselineDecodeJpeg(FileName, BoxWidth, BoxHeight, decoded, w, h)) return false;
  const TSize fit = GetFitSize(w, h, BoxWidth, BoxHeight, true, false);
  // An image no wider than the fit, or a fit without area, is handed over as decoded, by a swap
  // instead of a copy.
  if (fit.cx > 0 && fit.cy > 0 && w > fit.cx) {
    BaselineNearestResize(decoded, w, h, Pixels, fit.cx, fit.cy);
    Width = fit.cx;
    Height = fit.cy;
  } else {
    Pixels.swap(decoded);
    Width = w;
    Height = h;
  }
  return true;
}
