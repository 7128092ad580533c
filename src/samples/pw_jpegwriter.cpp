/*
 * Turns packed samples into a JPEG with libjpeg, in memory or straight into a file. Both public
 * functions check the options first and then share Compress, which sets the parameters, writes the
 * extra markers and feeds the rows one at a time. A libjpeg error jumps back into Compress, which
 * returns false and leaves the reason in the caller's TWriterErr.
 */
#include "samples/pw_jpegwriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct TWriterErr {
  // Must stay the first member: libjpeg hands back a pointer to it, and WriterErrorExit casts that
  // to the whole struct.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The message is kept for the caller; nothing is printed, and the jump leaves libjpeg's frames
// before any C++ code runs.
void WriterErrorExit(j_common_ptr c) {
  TWriterErr* err = reinterpret_cast<TWriterErr*>(c->err);
  (*c->err->format_message)(c, err->message);
  // libjpeg does not expect error_exit to return, so control has to leave by the jump.
  std::longjmp(err->jump, 1);
}
void WriterSilent(j_common_ptr) {}

void WriteAdobeMarker(j_compress_ptr c, int transform) {
  JOCTET d[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, JOCTET(transform)};
  jpeg_write_marker(c, JPEG_APP0 + 14, d, sizeof d);
}

// The model of the samples handed in, not of the file: YCbCr is made from RGB and YCCK from CMYK,
// and libjpeg converts between this and StoredSpace.
J_COLOR_SPACE InputSpace(TJpegWriteColor c) {
  return c == jwGray ? JCS_GRAYSCALE
         : c == jwTwoChannel ? JCS_UNKNOWN
         : (c == jwCMYK || c == jwYCCK) ? JCS_CMYK
                                        : JCS_RGB;
}

J_COLOR_SPACE StoredSpace(TJpegWriteColor c) {
  return c == jwGray ? JCS_GRAYSCALE
         : c == jwRGB ? JCS_RGB
         : c == jwCMYK ? JCS_CMYK
         : c == jwYCCK ? JCS_YCCK
         : c == jwTwoChannel ? JCS_UNKNOWN
                             : JCS_YCbCr;
}

void SetParameters(j_compress_ptr c, const TJpegWriteOptions& o) {
  c->image_width = static_cast<JDIMENSION>(o.Width);
  c->image_height = static_cast<JDIMENSION>(o.Height);
  c->input_components = JpegWriteComponents(o.Color);
  c->in_color_space = InputSpace(o.Color);
  // Needs the input colour space set above and overwrites the other parameters, so everything
  // below has to come after it.
  jpeg_set_defaults(c);
  const J_COLOR_SPACE stored = StoredSpace(o.Color);
  // Also resets the JFIF and Adobe flags, which is why those are set further down.
  jpeg_set_colorspace(c, stored);
  jpeg_set_quality(c, o.Quality, TRUE);
  c->write_JFIF_header =
      (o.WriteJFIF && (stored == JCS_GRAYSCALE || stored == JCS_YCbCr)) ? TRUE : FALSE;
  c->density_unit = static_cast<UINT8>(o.DensityUnit);
  c->X_density = static_cast<UINT16>(o.XDensity);
  c->Y_density = static_cast<UINT16>(o.YDensity);
  // Turns off libjpeg's own Adobe marker, so that the one Compress writes is the only one.
  if (o.AdobeTransform >= 0) c->write_Adobe_marker = FALSE;
  // The scan script depends on the components, so the stored colour space has to be settled before
  // this.
  if (o.Progressive) jpeg_simple_progression(c);
  c->restart_interval = static_cast<unsigned>(o.RestartInterval);
  c->arith_code = o.Arithmetic ? TRUE : FALSE;
}

// Compresses to the stdio file Out, or to a malloc'ed buffer when Out is null. Only plain C
// objects live between setjmp and the library calls.
bool Compress(const TJpegWriteOptions& o, const uint8_t* px, FILE* Out, unsigned char** mem,
              unsigned long* size, TWriterErr& err) {
  jpeg_compress_struct c;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = WriterErrorExit;
  err.pub.output_message = WriterSilent;
  err.message[0] = 0;
  // Zero on the first pass; an error in a later libjpeg call comes back here with 1.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  if (Out)
    jpeg_stdio_dest(&c, Out);
  else
    jpeg_mem_dest(&c, mem, size);
  SetParameters(&c, o);
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
  if (o.AdobeTransform >= 0) WriteAdobeMarker(&c, o.AdobeTransform);
  for (const TJpegMarkerBytes& m : o.Markers)
    jpeg_write_marker(&c, m.Code, m.Data.data(), static_cast<unsigned>(m.Data.size()));
  const size_t stride = size_t(o.Width) * static_cast<size_t>(c.input_components);
  while (c.next_scanline < c.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row: at
    // 64 RGB pixels, row 2 starts at byte 384.
    JSAMPROW row = const_cast<JSAMPROW>(px + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// What libjpeg would refuse half-way through, said before anything is written.
bool Acceptable(const TJpegWriteOptions& o, const uint8_t* px, std::string& why) {
  if (!px) why = "no samples";
  else if (o.Width <= 0 || o.Height <= 0 || o.Width > JPEG_MAX_DIMENSION || o.Height > JPEG_MAX_DIMENSION)
    why = "bad size " + std::to_string(o.Width) + "x" + std::to_string(o.Height);
  else
    for (const TJpegMarkerBytes& m : o.Markers)
      if (m.Data.size() > 65533) why = "marker segment longer than 65533 bytes";
  // The verdict is the text itself, so why has to be empty on entry.
  return why.empty();
}

}  // namespace

int JpegWriteComponents(TJpegWriteColor c) {
  return c == jwGray ? 1 : c == jwTwoChannel ? 2 : (c == jwCMYK || c == jwYCCK) ? 4 : 3;
}

bool CompressJpeg(const TJpegWriteOptions& Options, const uint8_t* Samples,
                  std::vector<uint8_t>& Out, std::string* Error) {
  Out.clear();
  std::string why;
  if (!Acceptable(Options, Samples, why)) {
    if (Error) *Error = why;
    return false;
  }
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  TWriterErr err;
  const bool ok = Compress(Options, Samples, nullptr, &buf, &size, err);
  if (ok) Out.assign(buf, buf + size);
  std::free(buf);
  if (!ok && Error) *Error = err.message;
  return ok;
}

bool CompressJpegToFile(const std::string& FileName, const TJpegWriteOptions& Options,
                        const uint8_t* Samples, std::string* Error) {
  std::string why;
  // Checked before the file is opened, so refused options leave an existing file untouched.
  if (!Acceptable(Options, Samples, why)) {
    if (Error) *Error = "cannot write " + FileName + ": " + why;
    return false;
  }
  FILE* f = std::fopen(FileName.c_str(), "wb");
  if (!f) {
    if (Error) *Error = "cannot create " + FileName;
    return false;
  }
  TWriterErr err;
  const bool ok = Compress(Options, Samples, f, nullptr, nullptr, err);
  // Closing flushes the last buffered bytes, so a write error may show only here. The file is
  // closed even when compression failed.
  const bool closed = std::fclose(f) == 0;
  if (ok && closed) return true;
  std::remove(FileName.c_str());
  // When only the closing failed, libjpeg has no message to add.
  if (Error) *Error = "cannot write " + FileName + (ok ? std::string() : ": " + std::string(err.message));
  return false;
}
