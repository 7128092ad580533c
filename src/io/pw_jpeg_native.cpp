// The native engine: each operation is the matching libjpeg call or field access.
//
// libjpeg is C and its error exit must never return or throw through its frames. The error
// exit records the code and longjmps back to the engine operation that called into the
// decoder; that operation then throws EPWJpegException from its own frame. Between each
// setjmp and the libjpeg calls it guards there is no object with a destructor.
#include "io/pw_jpeg_native.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/pw_stream.h"
#include "platform/pw_system.h"

namespace {

constexpr size_t kSourceBlock = 65536;

constexpr int kMaxScans = 500;
// The code shown for a file refused for its number of scans: one past the decoder's own codes.
constexpr int kTooManyScansCode = JMSG_LASTMSGCODE;
constexpr const char* kTooManyScansText = "Corrupt JPEG data: more than 500 scans";

struct TPWJpegErrorMgr {
  jpeg_error_mgr pub;
  std::atomic<bool>* aborting;
  jmp_buf jump;
  int lastWarningCode;
  int warnings;
  int errorCode;
  // The decoder's own formatter, used for the texts the reader keeps (the installed
  // format_message does nothing).
  void (*formatText)(j_common_ptr, char*);
  const char* ownText;  // set instead of a decoder message code for our own refusals
  char errorText[JMSG_LENGTH_MAX];
  char firstWarningText[JMSG_LENGTH_MAX];
};

struct TPWJpegProgressMgr {
  jpeg_progress_mgr pub;
};

struct TPWJpegSourceMgr {
  jpeg_source_mgr pub;
  TStream* stream;
  std::atomic<bool>* aborting;
  bool anyDataRead;
  JOCTET buffer[kSourceBlock];
};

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

[[noreturn]] void RaiseDecoderError(int code) {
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

// Each GUARDED block runs decoder code; a decoder error lands back here and is raised from this
// frame. Only plain values live between setjmp and the calls.
#define PW_JPEG_GUARDED(stmt)                                   \
  do {                                                          \
    if (setjmp(fErr->jump) != 0) RaiseDecoderError(fErr->errorCode); \
    stmt;                                                       \
  } while (0)

class TPWNativeJPEG final : public TPWGenericJPEG {
public:
  ~TPWNativeJPEG() override {
    Decomp_DestroyDecompress();
    Decomp_CleanupReadStream();
    FreeErrorManager();
    Decomp_FreeDecompStruct();
    delete fProgress;
  }

  void Decomp_AllocDecompStruct() override {
    if (!fInfo) fInfo = new jpeg_decompress_struct();
  }
  void Decomp_FreeDecompStruct() override {
    delete fInfo;
    fInfo = nullptr;
  }
  void CreateErrorManager(std::atomic<bool>* aborting) override {
    if (!fErr) fErr = new TPWJpegErrorMgr();
    jpeg_std_error(&fErr->pub);
    fErr->formatText = fErr->pub.format_message;
    fErr->ownText = nullptr;
    fErr->errorText[0] = 0;
    fErr->firstWarningText[0] = 0;
    fErr->pub.error_exit = JpegErrorExit;
    fErr->pub.emit_message = JpegEmitMessage;
    fErr->pub.output_message = JpegOutputMessage;
    fErr->pub.format_message = JpegFormatMessage;
    fErr->pub.reset_error_mgr = JpegResetErrorMgr;
    fErr->aborting = aborting;
    fErr->warnings = 0;
    fErr->lastWarningCode = 0;
    fErr->errorCode = 0;
  }
  void FreeErrorManager() override {
    delete fErr;
    fErr = nullptr;
  }
  void Decomp_SetErrorManager() override {
    if (fInfo && fErr) fInfo->err = &fErr->pub;
  }
  void DisableAbortings() override {
    if (fErr) fErr->aborting = nullptr;
    if (fSrc) fSrc->aborting = nullptr;
  }
  int GetNumWarnings() override { return fErr ? fErr->warnings : 0; }
  int GetErrMsgCode() override { return fErr ? fErr->lastWarningCode : 0; }
  std::string GetErrorText() override { return fErr ? fErr->errorText : ""; }
  std::string GetFirstWarningText() override { return fErr ? fErr->firstWarningText : ""; }

  void Decomp_CreateDecompress() override {
    PW_JPEG_GUARDED(jpeg_create_decompress(fInfo));
    fCreated = true;
    fInfo->mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(JpegDecoderMemoryLimit(), LONG_MAX));
    if (!fProgress) fProgress = new TPWJpegProgressMgr();
    fProgress->pub.progress_monitor = JpegProgressMonitor;
    fInfo->progress = &fProgress->pub;
  }
  void Decomp_DestroyDecompress() override {
    if (!fCreated) return;
    fCreated = false;
    fInfo->src = nullptr;  // the source manager is ours, freed separately
    fInfo->progress = nullptr;
    jpeg_destroy_decompress(fInfo);  // only frees memory; it raises no errors
  }
  void Decomp_SetupReadStream(TStream* stream, std::atomic<bool>* aborting) override {
    if (!fSrc) fSrc = new TPWJpegSourceMgr();
    fSrc->pub.init_source = SourceInit;
    fSrc->pub.fill_input_buffer = SourceFill;
    fSrc->pub.skip_input_data = SourceSkip;
    fSrc->pub.resync_to_restart = jpeg_resync_to_restart;
    fSrc->pub.term_source = SourceTerm;
    fSrc->pub.next_input_byte = nullptr;
    fSrc->pub.bytes_in_buffer = 0;
    fSrc->stream = stream;
    fSrc->aborting = aborting;
    fSrc->anyDataRead = false;
    fInfo->src = &fSrc->pub;
  }
  void Decomp_CleanupReadStream() override {
    if (fInfo && fInfo->src == (fSrc ? &fSrc->pub : nullptr)) fInfo->src = nullptr;
    delete fSrc;
    fSrc = nullptr;
  }
  int Decomp_ReadHeader(bool requireImage) override {
    int r = 0;
    PW_JPEG_GUARDED(r = jpeg_read_header(fInfo, requireImage ? TRUE : FALSE));
    return r;
  }
  void Decomp_SaveMarkers(int markerCode, unsigned lengthLimit) override {
    PW_JPEG_GUARDED(jpeg_save_markers(fInfo, markerCode, lengthLimit));
  }
  bool Decomp_StartDecompress() override {
    boolean r = FALSE;
    PW_JPEG_GUARDED(r = jpeg_start_decompress(fInfo));
    fStarted = true;
    return r != FALSE;
  }
  int Decomp_GetOutputWidth() override { return static_cast<int>(fInfo->output_width); }
  int Decomp_GetOutputHeight() override { return static_cast<int>(fInfo->output_height); }
  int Decomp_GetOutputComponents() override { return fInfo->output_components; }
  int Decomp_GetOutputScanline() override { return static_cast<int>(fInfo->output_scanline); }
  int Decomp_ReadScanlines(uint8_t** scanlines, int max_lines) override {
    JDIMENSION r = 0;
    PW_JPEG_GUARDED(r = jpeg_read_scanlines(fInfo, scanlines, static_cast<JDIMENSION>(max_lines)));
    return static_cast<int>(r);
  }
  void Decomp_FinishDecompress() override {
    if (!fStarted || fInfo->output_scanline < fInfo->output_height) {
      // Rows left unread: abandon rather than let the decoder complain about it.
      PW_JPEG_GUARDED(jpeg_abort_decompress(fInfo));
    } else {
      PW_JPEG_GUARDED(jpeg_finish_decompress(fInfo));
    }
    fStarted = false;
  }
  void Decomp_SetOutColorSpace(int colorSpace) override {
    fInfo->out_color_space = ToLibColorSpace(colorSpace);
  }
  int Decomp_GetOutColorSpace() override { return FromLibColorSpace(fInfo->out_color_space); }
  int Decomp_GetJpegColorSpace() override { return FromLibColorSpace(fInfo->jpeg_color_space); }
  void Decomp_SetDCTMethod(int DCTMethod) override {
    fInfo->dct_method = DCTMethod == pwjdctIFast   ? JDCT_IFAST
                        : DCTMethod == pwjdctFloat ? JDCT_FLOAT
                                                   : JDCT_ISLOW;
  }
  int Decomp_GetDensityUnit() override { return fInfo->density_unit; }
  int Decomp_GetXDensity() override { return fInfo->X_density; }
  int Decomp_GetYDensity() override { return fInfo->Y_density; }
  bool Decomp_GetProgressiveMode() override { return fInfo->progressive_mode != FALSE; }
  int Decomp_GetImageWidth() override { return static_cast<int>(fInfo->image_width); }
  int Decomp_GetImageHeight() override { return static_cast<int>(fInfo->image_height); }
  void Decomp_SetScale(int num, int denom) override {
    fInfo->scale_num = static_cast<unsigned>(num);
    fInfo->scale_denom = static_cast<unsigned>(denom);
  }
  TPWJpegMarker Decomp_GetMarkerList() override { return fInfo->marker_list; }
  int GetMarkerID(TPWJpegMarker m) override { return static_cast<const jpeg_marker_struct*>(m)->marker; }
  const uint8_t* GetMarkerData(TPWJpegMarker m) override {
    return static_cast<const jpeg_marker_struct*>(m)->data;
  }
  unsigned GetMarkerLength(TPWJpegMarker m) override {
    return static_cast<const jpeg_marker_struct*>(m)->data_length;
  }
  TPWJpegMarker GetMarkerNext(TPWJpegMarker m) override {
    return static_cast<const jpeg_marker_struct*>(m)->next;
  }
  bool HasMarkers() override { return fInfo && fInfo->marker_list != nullptr; }
  int64_t Decomp_GetHuffmanBlockCount() override {
    if (!fInfo || fInfo->arith_code || !fInfo->comp_info) return 0;
    int64_t blocks = 0;
    for (int c = 0; c < fInfo->num_components; ++c)
      blocks += int64_t(fInfo->comp_info[c].width_in_blocks) * fInfo->comp_info[c].height_in_blocks;
    return blocks;
  }
  int64_t Decomp_GetBufferedBytes() override {
    return fInfo && fInfo->src ? static_cast<int64_t>(fInfo->src->bytes_in_buffer) : 0;
  }
  bool Decomp_ReadICCProfile(std::vector<uint8_t>& Profile) override {
    JOCTET* data = nullptr;
    unsigned len = 0;
    boolean ok = FALSE;
    PW_JPEG_GUARDED(ok = jpeg_read_icc_profile(fInfo, &data, &len));
    if (ok && data) Profile.assign(data, data + len);
    std::free(data);
    return ok != FALSE && !Profile.empty();
  }
  bool IsNative() const override { return true; }

private:
  jpeg_decompress_struct* fInfo = nullptr;
  TPWJpegErrorMgr* fErr = nullptr;
  TPWJpegSourceMgr* fSrc = nullptr;
  TPWJpegProgressMgr* fProgress = nullptr;
  bool fCreated = false;
  bool fStarted = false;
};

#undef PW_JPEG_GUARDED

}  // namespace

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

TPWGenericJPEG* CreateNativeJPEG() { return new TPWNativeJPEG(); }

// The access object lives in this unit so that any use of it links the native engine in, and
// the engine registers itself at start-up.
TPWNativeJPEGAccess& PWNativeJPEGAccess() {
  static TPWNativeJPEGAccess access;
  return access;
}

namespace {
const bool kNativeRegistered = (PWNativeJPEGAccess().SetFactory(&CreateNativeJPEG), true);
}

bool PWDOZazAvailable() { return false; }

TPWImagingEngine PWResolveJpegEngine() {
  // Remembered per setting value; concurrent first calls compute the same result.
  static std::atomic<int> cachedFor{-1};
  static std::atomic<int> cached{pwenNative};
  const int setting = PWGlobalSettings().JPEGEngine;
  if (cachedFor.load(std::memory_order_acquire) == setting)
    return static_cast<TPWImagingEngine>(cached.load(std::memory_order_relaxed));
  TPWImagingEngine e = static_cast<TPWImagingEngine>(setting);
  const bool nativeExists = PWNativeJPEGAccess().Exists();
  if (e == pwenLegacy || (e == pwenNative && !nativeExists)) e = pwenAuto;
  if (e == pwenAuto) e = PWDOZazAvailable() ? pwenDLL : nativeExists ? pwenNative : pwenWIC;
  cached.store(e, std::memory_order_relaxed);
  cachedFor.store(setting, std::memory_order_release);
  return e;
}
