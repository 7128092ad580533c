// The native engine: each operation is the matching libjpeg call or field access.
//
// libjpeg is C and its error exit must never return or throw through its frames. The error
// exit records the code and longjmps back to the engine operation that called into the
// decoder; that operation then throws EPWJpegException from its own frame. Between each
// setjmp and the libjpeg calls it guards there is no object with a destructor.
#include "io/pw_jpeg_native.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <jerror.h>

#include "platform/pw_debuglog.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"
#include "platform/pw_types.h"

namespace {

constexpr size_t kSourceBlock = 65536;

constexpr int kMaxScans = 500;
// The code shown for a file refused for its number of scans: one past the decoder's own codes.
constexpr int kTooManyScansCode = JMSG_LASTMSGCODE;
constexpr const char* kTooManyScansText = "Corrupt JPEG data: more than 500 scans";

// The callbacks reach the rest of a manager through the decoder's record at its start.
static_assert(std::is_standard_layout_v<TPWJpegErrorMgr>);
static_assert(std::is_standard_layout_v<TPWJpegSourceMgr>);

// ---- error manager callbacks ----

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TPWJpegErrorMgr*>(cinfo->err);
  if (err->aborting) err->aborting->store(true);
  err->errorCode = err->pub.msg_code;
  if (err->ownText) {
    std::snprintf(err->errorText, sizeof err->errorText, "%s", err->ownText);
  } else {
    err->errorText[0] = 0;
    if (err->formatText) err->formatText(cinfo, err->errorText);
  }
  longjmp(err->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level != -1) return;
  auto* err = reinterpret_cast<TPWJpegErrorMgr*>(cinfo->err);
  if (err->warnings == 0 && err->formatText) err->formatText(cinfo, err->firstWarningText);
  ++err->warnings;
  ++err->pub.num_warnings;
  err->lastWarningCode = err->pub.msg_code;
}

// Called by the decoder as it works through the data; every scan of a multi-scan file begins
// with a new SOS marker. A file with a huge number of scans (a small scan repeated thousands
// of times) would keep the decoder busy for minutes, so past the bound it is corrupt. Leaving
// through the error exit is the same longjmp that decoder errors take.
void JpegProgressMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<TPWJpegErrorMgr*>(cinfo->err);
  err->ownText = kTooManyScansText;
  err->pub.msg_code = kTooManyScansCode;
  err->pub.error_exit(cinfo);
}

void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }

void JpegResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TPWJpegErrorMgr*>(cinfo->err);
  err->warnings = 0;
  err->lastWarningCode = 0;
  err->firstWarningText[0] = 0;
  err->pub.num_warnings = 0;
  err->pub.msg_code = 0;
}

// ---- source manager callbacks ----

void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TPWJpegSourceMgr*>(cinfo->src);
  int64_t n = 0;
  bool cancelled = src->aborting && src->aborting->load(std::memory_order_relaxed);
  if (!cancelled) {
    try {
      n = src->stream->Read(src->buffer, kSourceBlock);
    } catch (...) {
      n = 0;  // a failing stream reads as the end of the data
      if (src->readError[0] == 0)
        std::snprintf(src->readError, sizeof src->readError, "%s",
                      PWCaughtReason("TPWNativeJPEG").c_str());
    }
  }
  if (n <= 0) {
    // Give the decoder an end-of-image marker so that it finishes the picture instead of
    // waiting for data that will not come.
    if (!src->anyDataRead && src->aborting) src->aborting->store(true);
    if (src->anyDataRead && !cancelled) WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->anyDataRead = true;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long num_bytes) {
  auto* src = reinterpret_cast<TPWJpegSourceMgr*>(cinfo->src);
  if (num_bytes <= 0) return;
  size_t left = static_cast<size_t>(num_bytes);
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    SourceFill(cinfo);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

void SourceTerm(j_decompress_ptr) {}

bool IsUnsupportedProcess(int code) {
  return code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED ||
         code == JERR_ARITH_NOTIMPL;
}

[[noreturn]] void RaiseDecoderError(const TPWJpegErrorMgr& err) {
  const int code = err.errorCode;
  // A decoder that cannot get its memory has found nothing wrong with the file.
  if (code == JERR_OUT_OF_MEMORY && err.errorText[0]) throw EPWJpegException(err.errorText);
  char msg[80];
  if (IsUnsupportedProcess(code))
    std::snprintf(msg, sizeof msg, "%s (#%d)", "Unsupported JPEG process", code + 1);
  else
    std::snprintf(msg, sizeof msg, "JPEG Corrupted (#%d)", code + 1);
  throw EPWJpegException(msg);
}

J_COLOR_SPACE ToLibColorSpace(int cs) {
  switch (cs) {
    case pwjcsGrayscale: return JCS_GRAYSCALE;
    case pwjcsRGB: return JCS_EXT_BGR;
    case pwjcsYCbCr: return JCS_YCbCr;
    case pwjcsCMYK: return JCS_CMYK;
    case pwjcsYCCK: return JCS_YCCK;
    default: return JCS_UNKNOWN;
  }
}

int FromLibColorSpace(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_GRAYSCALE: return pwjcsGrayscale;
    case JCS_RGB:
    case JCS_EXT_RGB:
    case JCS_EXT_BGR: return pwjcsRGB;
    case JCS_YCbCr: return pwjcsYCbCr;
    case JCS_CMYK: return pwjcsCMYK;
    case JCS_YCCK: return pwjcsYCCK;
    default: return pwjcsUnknown;
  }
}

}  // namespace

// Each GUARDED block runs decoder code; a decoder error lands back here and is raised from this
// frame. Only plain values live between setjmp and the calls.
#define PW_JPEG_GUARDED(stmt)                                         \
  do {                                                                \
    if (setjmp(fErr.jump) != 0) RaiseDecoderError(fErr);              \
    stmt;                                                             \
  } while (0)

TPWNativeJPEG::TPWNativeJPEG(std::atomic<bool>* Aborting) {
  jpeg_std_error(&fErr.pub);
  fErr.formatText = fErr.pub.format_message;
  fErr.pub.error_exit = JpegErrorExit;
  fErr.pub.emit_message = JpegEmitMessage;
  fErr.pub.output_message = JpegOutputMessage;
  fErr.pub.format_message = JpegFormatMessage;
  fErr.pub.reset_error_mgr = JpegResetErrorMgr;
  fErr.aborting = Aborting;
  fSrc.aborting = Aborting;
  fInfo.err = &fErr.pub;
}

TPWNativeJPEG::~TPWNativeJPEG() {
  // The managers are members, not the decoder's: it only frees its own memory (nothing before
  // the creation, whatever was reached after it) and raises no errors doing so.
  fInfo.src = nullptr;
  fInfo.progress = nullptr;
  jpeg_destroy_decompress(&fInfo);
}

void TPWNativeJPEG::DisableAbortings() {
  fErr.aborting = nullptr;
  fSrc.aborting = nullptr;
}

void TPWNativeJPEG::Decomp_CreateDecompress() {
  PW_JPEG_GUARDED(jpeg_create_decompress(&fInfo));
  fInfo.mem->max_memory_to_use =
      static_cast<long>(std::min<uint64_t>(JpegDecoderMemoryLimit(), LONG_MAX));
  fProgress.progress_monitor = JpegProgressMonitor;
  fInfo.progress = &fProgress;
}

void TPWNativeJPEG::Decomp_SetupReadStream(TStream* Stream) {
  fSourceBlock.resize(kSourceBlock);
  fSrc.pub.init_source = SourceInit;
  fSrc.pub.fill_input_buffer = SourceFill;
  fSrc.pub.skip_input_data = SourceSkip;
  fSrc.pub.resync_to_restart = jpeg_resync_to_restart;
  fSrc.pub.term_source = SourceTerm;
  fSrc.pub.next_input_byte = nullptr;
  fSrc.pub.bytes_in_buffer = 0;
  fSrc.stream = Stream;
  fSrc.anyDataRead = false;
  fSrc.readError[0] = 0;
  fSrc.buffer = fSourceBlock.data();
  fInfo.src = &fSrc.pub;
}

int TPWNativeJPEG::Decomp_ReadHeader(bool RequireImage) {
  int r = 0;
  PW_JPEG_GUARDED(r = jpeg_read_header(&fInfo, RequireImage ? TRUE : FALSE));
  return r;
}

void TPWNativeJPEG::Decomp_SaveMarkers(int MarkerCode, unsigned LengthLimit) {
  PW_JPEG_GUARDED(jpeg_save_markers(&fInfo, MarkerCode, LengthLimit));
}

bool TPWNativeJPEG::Decomp_StartDecompress() {
  boolean r = FALSE;
  PW_JPEG_GUARDED(r = jpeg_start_decompress(&fInfo));
  fStarted = true;
  return r != FALSE;
}

int TPWNativeJPEG::Decomp_ReadScanlines(uint8_t** Scanlines, int MaxLines) {
  JDIMENSION r = 0;
  PW_JPEG_GUARDED(r = jpeg_read_scanlines(&fInfo, Scanlines, static_cast<JDIMENSION>(MaxLines)));
  return static_cast<int>(r);
}

void TPWNativeJPEG::Decomp_FinishDecompress() {
  if (!fStarted || fInfo.output_scanline < fInfo.output_height) {
    // Rows left unread: abandon rather than let the decoder complain about it.
    PW_JPEG_GUARDED(jpeg_abort_decompress(&fInfo));
  } else {
    PW_JPEG_GUARDED(jpeg_finish_decompress(&fInfo));
  }
  fStarted = false;
}

void TPWNativeJPEG::Decomp_SetOutColorSpace(int ColorSpace) {
  fInfo.out_color_space = ToLibColorSpace(ColorSpace);
}

int TPWNativeJPEG::Decomp_GetJpegColorSpace() const {
  return FromLibColorSpace(fInfo.jpeg_color_space);
}

void TPWNativeJPEG::Decomp_SetDCTMethod(int DCTMethod) {
  fInfo.dct_method = DCTMethod == pwjdctIFast   ? JDCT_IFAST
                     : DCTMethod == pwjdctFloat ? JDCT_FLOAT
                                                : JDCT_ISLOW;
}

int64_t TPWNativeJPEG::Decomp_GetHuffmanBlockCount() const {
  if (fInfo.arith_code || !fInfo.comp_info) return 0;
  int64_t blocks = 0;
  for (int c = 0; c < fInfo.num_components; ++c)
    blocks += int64_t(fInfo.comp_info[c].width_in_blocks) * fInfo.comp_info[c].height_in_blocks;
  return blocks;
}

#undef PW_JPEG_GUARDED

uint64_t JpegDecoderMemoryLimit() {
  // Progressive and multi-scan files keep every coefficient of the image in memory (2 bytes a
  // sample, about 300 MB for 100 megapixels in 4:2:0). A forged frame size could ask for far
  // more; past this ceiling the decoder fails with an error (it has no backing store) instead
  // of taking the machine's memory, which several decoding threads share.
  constexpr uint64_t kFloor = uint64_t{1} << 30, kCeiling = uint64_t{4} << 30;
  const uint64_t ram = TotalPhysicalMemory();
  if (ram == 0) return kFloor;
  return std::clamp<uint64_t>(ram / 4, std::min(kFloor, ram / 2), kCeiling);
}

bool PWDOZazAvailable() { return false; }

namespace {
// TPWNativeJPEG is compiled into this library; a build without it would resolve to the
// imaging component instead.
constexpr bool kNativeEngineBuiltIn = true;
}  // namespace

TPWImagingEngine PWResolveJpegEngine() {
  // Remembered per setting value; concurrent first calls compute the same result.
  static std::atomic<int> cachedFor{-1};
  static std::atomic<int> cached{pwenNative};
  const int setting = PWIOSettings().JPEGEngine;
  if (cachedFor.load(std::memory_order_acquire) == setting)
    return static_cast<TPWImagingEngine>(cached.load(std::memory_order_relaxed));
  TPWImagingEngine e = static_cast<TPWImagingEngine>(setting);
  if (e == pwenLegacy || (e == pwenNative && !kNativeEngineBuiltIn)) e = pwenAuto;
  if (e == pwenAuto) e = PWDOZazAvailable() ? pwenDLL : kNativeEngineBuiltIn ? pwenNative : pwenWIC;
  cached.store(e, std::memory_order_relaxed);
  cachedFor.store(setting, std::memory_order_release);
  return e;
}
