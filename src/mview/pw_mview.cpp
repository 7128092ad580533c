// TPixwellMView: construction and the entry list operations with their notifications.
#include "mview/pw_mview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "bitmap/pw_resample.h"
#include "bitmap/pw_settings.h"
#include "mview/pw_mview_settings.h"
#include "io/pw_ioparams.h"
#include "io/pw_pixwellio.h"
#include "mview/pw_mview_input_internal.h"
#include "mview/pw_mview_layout_internal.h"
#include "mview/pw_mview_loader_internal.h"
#include "mview/pw_mview_paint_internal.h"
#include "mview/pw_mview_select_internal.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_graphics.h"
#include "platform/pw_math.h"
#include "platform/pw_stream.h"

namespace {

// Carries out the strip's public operations as ordered steps on the entry list, the selection, the
// background loader and the cached thumbnails. Insertions go through InsertImageEx, are then
// filled, and end in AddedNotifications. Pixels from a bitmap, a file or a stream all reach the
// store through SetPWBitmapEx. Removals go through DeleteImageNU, which leaves layout and change
// notices to its callers. Lent bitmaps, running loads and cached pictures are tied to an entry or
// its pixels, so they are given back, withdrawn or released before that entry is freed.
constexpr const char* kCacheDescriptor = "ICACHE";

// Days since 1899-12-30 of a civil date (proleptic Gregorian calendar).
double DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end and needs no special case.
  // January 1970 becomes month 10 of year 1969.
  y -= m <= 2;
  // Shifting negative years by 399 makes the division round down, which keeps yoe within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, yoe 369, doy 306 and doe 135080 give 584388 + 135080 - 719468 = 0, and
  // the result is 25569.
  const long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<double>(days1970 + 25569);
}

// An EXIF date-time "YYYY:MM:DD HH:MM:SS" as a date-time value; 0 when it is not one.
double ExifDateTimeValue(const std::string& s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // Three fields are enough: a date without a time counts as midnight, since the time fields start
  // at 0.
  if (std::sscanf(s.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) < 3) return 0;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      se < 0 || se > 60)
    return 0;
  // The time becomes a fraction of the day: "2000:01:01 12:00:00" gives 36526.5.
  return DaysFromCivil(y, mo, d) + (h * 3600.0 + mi * 60.0 + se) / 86400.0;
}

// A portable-device path: "WPD:..." or "\\?\" not followed by a drive letter and colon.
bool IsPortableDevicePath(const std::string& s) {
  if (s.rfind("WPD:", 0) == 0) return true;
  if (s.rfind("\\\\?\\", 0) != 0) return false;
  // The prefix takes four characters, so a drive letter would stand at index 4 and its colon at 5.
  // A long file path such as \\?\C:\a.jpg is therefore an ordinary file.
  const bool drive = s.size() >= 6 && std::isalpha(static_cast<unsigned char>(s[4])) && s[5] == ':';
  return !drive;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------
TPWCustomMView::TPWCustomMView(TComponent* AOwner)
    : TPWView(AOwner, true),
      fLayout(std::make_unique<TPWMViewLayout>(this)),
      fPaint(std::make_unique<TPWMViewPaint>(this)),
      fSel(std::make_unique<TPWMViewSelection>(this)),
      fInput(std::make_unique<TPWMViewInput>(this)),
      fLoader(std::make_unique<TPWMViewLoader>(this)) {
  fBackground = clWindow;
  fTabStop = true;
  // In the designer the pixel store is kept in memory, so no temporary file is made for it.
  const bool designing = (fComponentState & csDesigning) != 0;
  fPWMBitmap = std::make_unique<TPWMultiBitmap>(this, !designing);
  fPaint->NewCacheList();
}

TPWCustomMView::~TPWCustomMView() {
  // Set first, because the notification methods test it: the removals below then raise neither
  // OnChanged, OnChangedEx nor OnSelectionChanged. OnDestroyImage is still raised for each entry.
  fDestroying = true;
  // Running loads still post to the window and read the shared state: they end first.
  fLoader->Shutdown();
  TComponent::Destroying();
  // No paint or input may reach a half-destroyed strip.
  DestroyHandle();
  // The lent bitmap belongs to the pixel store and must be back before its block is deleted; false
  // drops any edits.
  fSel->ReleaseSelectedBitmap(false);
  fSel->Forget();
  // Runs from the end, so no remaining index shifts. The list must still exist here, as each
  // removal calls back into MultiBitmapChanged, which reads its parameter list.
  for (int i = ImageCount() - 1; i >= 0; --i) DeleteImageNU(i, true);
  // The entries have released their cached pictures by now, so no handle into this store is left.
  fPaint->DropCacheList();
  fPWMBitmap.reset();
}

TPixwellMView::TPixwellMView(TComponent* AOwner) : TPWCustomMView(AOwner) {}
TPixwellMView::~TPixwellMView() = default;

void TPWMViewPaint::NewCacheList() {
  // The entries' handles point into the old store and must be cleared before it is freed. On the
  // first call there is no store yet, which ReleaseAllCachedPictures allows for.
  ReleaseAllCachedPictures();
  fCacheList.reset();  // its temporary file goes at once
  fCacheList = std::make_unique<TPWVirtualImageList>(kCacheDescriptor, q->ImageCacheUseDisk());
  fCacheList->SetMaxImagesInMemory(q->ImageCacheSize());
}

// Loader, layout and input are asked in this order, and the first to return true ends the
// handling. The base class sees only what all three declined.
void TPWCustomMView::WMMessage(int Msg, intptr_t WParam, intptr_t LParam) {
  if (fLoader->LoaderMessage(Msg)) return;
  if (fLayout->LayoutMessage(Msg, WParam, LParam)) return;
  if (fInput->InputMessage(Msg, WParam, LParam)) return;
  TPWView::WMMessage(Msg, WParam, LParam);
}

// ---------------------------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::MultiBitmapChanged() {
  int index = -1, paramEx = -1;
  // The operation is taken even when nobody listens, so a stale one can't be reported later.
  // Taking it before the handler runs also lets a change made inside the handler record and report
  // its own.
  const TPWUpdateParamsOp op = fPWMBitmap->ParamsList()->TakeLastOperation(index, paramEx);
  if (op != pwpuNone && OnChangedEx && !fDestroying) OnChangedEx(this, op, index, paramEx);
}

void TPWMViewSelection::NotifySelectionChanged() {
  if (Destroying()) return;
  if (q->OnSelectionChanged) q->OnSelectionChanged(q);
}

void TPWCustomMView::ChangedNotifications(bool WithSelection) {
  if (fDestroying) return;
  if (OnChanged) OnChanged(this);
  // Normally the list has already had its operation taken through MultiBitmapChanged; this passes
  // on one that is still waiting. LastOperation only looks, so the taking is left to that method.
  if (fPWMBitmap->ParamsList()->LastOperation() != pwpuNone) MultiBitmapChanged();
  if (WithSelection) fSel->NotifySelectionChanged();
}

void TPWCustomMView::AddedNotifications(int Idx) {
  if (fDestroying) return;
  if (OnImageAdded) OnImageAdded(this, Idx);
  const bool dontSelect = fSel->HasOption(pwmoDontSelectOnAdd);
  // The selection notice is left out only when pwmoDontSelectOnAdd is set and the strip holds
  // other entries too. The first entry, with a count of 1, is reported in either case.
  ChangedNotifications(!(dontSelect && ImageCount() != 1));
}

// ---------------------------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------------------------
int TPWCustomMView::InsertImageEx(int Idx, bool bSelectIt) {
  TPWMSelectMode mode = imsNever;
  if (bSelectIt)
    mode = imsAlways;
  else if (fSel->HasOption(pwmoLeaveOneSelected))
    mode = imsAuto;
  return InsertImageEx(Idx, mode);
}

int TPWCustomMView::InsertImageEx(int Idx, TPWMSelectMode SelectMode) {
  // Thrown before anything is touched, so a refused insertion leaves the strip as it was.
  if (fPWMBitmap->IsVirtual()) throw EPWException("Unsupported operation for virtual multi-bitmap");
  fPaint->ForgetAllDisplayed();
  fPlaying = false;
  // The list clamps the position, so the steps on the new entry use idx and not the requested Idx.
  const int idx = fPWMBitmap->InsertImageInfo(Idx);
  ++fFilteredCount;
  // The selection keeps pointing at the entry it had when one is inserted before it.
  fSel->ShiftForInsert(idx);

  // Worked out after the shift and before the new entry is selected, so it describes the selection
  // the strip had before the insertion.
  const bool nothingSelected = fSel->Selected() < 0 && fSel->MultiSelected().empty();
  const bool select = SelectMode == imsAlways || (SelectMode == imsAuto && nothingSelected);
  if (select) InternalSelect(idx, false);
  if (Idx >= ImageCount() && SelectMode != imsNever) fSel->SetAnchor(fSel->Selected());
  // The entry exists and may be selected at this point, but has no pixels: callers fill it after
  // this method returns.
  if (OnCreateImage) OnCreateImage(this, idx);
  CallBitmapChangeEvents(0);
  UpdateEx(false, SelectMode != imsNever && fSel->KeepSelectedVisible());
  // Raised last, so a handler finds the layout already updated.
  if (select) fSel->NotifySelectionChanged();
  return idx;
}

int TPWCustomMView::InsertImage(int Idx) {
  const int idx = InsertImageEx(Idx, !fSel->HasOption(pwmoDontSelectOnAdd));
  AddedNotifications(idx);
  return idx;
}

// Fill runs between insertion and AddedNotifications, so OnImageAdded finds the picture in place.
// The result of the fill is not looked at: if a file can't be read, the entry stays without pixels
// and its index is returned all the same.
int TPWCustomMView::InsertFilled(int Idx, const std::function<void(int)>& Fill) {
  const int idx = InsertImageEx(Idx, !fSel->HasOption(pwmoDontSelectOnAdd));
  Fill(idx);
  AddedNotifications(idx);
  return idx;
}

// The current count is the position one past the last entry, which makes each of these forms an
// insertion at the end.
int TPWCustomMView::AppendImage() { return InsertImage(ImageCount()); }
int TPWCustomMView::AppendImage(TPWBitmap* Bitmap) { return InsertImage(ImageCount(), Bitmap); }
int TPWCustomMView::AppendImage(TBitmap* Bitmap) { return InsertImage(ImageCount(), Bitmap); }
int TPWCustomMView::AppendImage(int Width, int Height, TPWPixelFormat PixelFormat) {
  return InsertImage(ImageCount(), Width, Height, PixelFormat);
}
int TPWCustomMView::AppendImage(const std::string& FileName) {
  return InsertImage(ImageCount(), FileName);
}
int TPWCustomMView::AppendImage(const std::string& FileName, int FrameIndex) {
  return InsertImage(ImageCount(), FileName, FrameIndex);
}
int TPWCustomMView::AppendImage(const std::string& FileName, bool LoadOnDemand,
                                const std::string& DefaultTopText,
                                const std::string& DefaultInfoText,
                                const std::string& DefaultBottomText, bool bSelectIt) {
  return InsertImage(ImageCount(), FileName, LoadOnDemand, DefaultTopText, DefaultInfoText,
                     DefaultBottomText, bSelectIt);
}
int TPWCustomMView::AppendImage(TStream* Stream, TIOFileType FileFormat) {
  return InsertImage(ImageCount(), Stream, FileFormat);
}
int TPWCustomMView::AppendImageEx(TPWBitmap* Bitmap) { return InsertImage(ImageCount(), Bitmap); }

// The cast picks the SetImage overload for stored bitmaps. Capturing by reference is sound because
// Fill is called before InsertFilled returns.
int TPWCustomMView::InsertImage(int Idx, TPWBitmap* Bitmap) {
  return InsertFilled(Idx, [&](int i) { SetImage(i, static_cast<TPWBaseBitmap*>(Bitmap)); });
}
int TPWCustomMView::InsertImage(int Idx, TBitmap* Bitmap) {
  return InsertFilled(Idx, [&](int i) { SetImage(i, Bitmap); });
}
int TPWCustomMView::InsertImage(int Idx, int Width, int Height, TPWPixelFormat PixelFormat) {
  return InsertFilled(Idx, [&](int i) { SetImage(i, Width, Height, PixelFormat); });
}
int TPWCustomMView::InsertImage(int Idx, const std::string& FileName) {
  return InsertFilled(Idx, [&](int i) { SetImageFromFile(i, FileName, 0); });
}
int TPWCustomMView::InsertImage(int Idx, const std::string& FileName, int FrameIndex) {
  return InsertFilled(Idx, [&](int i) { SetImageFromFile(i, FileName, FrameIndex); });
}
int TPWCustomMView::InsertImage(int Idx, TStream* Stream, TIOFileType FileFormat) {
  return InsertFilled(Idx, [&](int i) { SetImageFromStream(i, Stream, FileFormat); });
}

// Does the steps of InsertFilled by hand, since here bSelectIt and not pwmoDontSelectOnAdd decides
// the selection. The captions are set before AddedNotifications, so its handlers can read them.
int TPWCustomMView::InsertImage(int Idx, const std::string& FileName, bool LoadOnDemand,
                                const std::string& DefaultTopText,
                                const std::string& DefaultInfoText,
                                const std::string& DefaultBottomText, bool bSelectIt) {
  const int idx = InsertImageEx(Idx, bSelectIt);
  if (LoadOnDemand) {
    SetImageFileName(idx, FileName);
    // Set explicitly, because SetImageFileName turns this on only for names containing "::".
    Entry(idx)->OnDemand = true;
  } else {
    SetImageFromFile(idx, FileName, 0);
  }
  // An empty text is skipped, which leaves the entry with the default caption.
  if (!DefaultTopText.empty()) SetImageTopText(idx, DefaultTopText);
  if (!DefaultInfoText.empty()) SetImageInfoText(idx, DefaultInfoText);
  if (!DefaultBottomText.empty()) SetImageBottomText(idx, DefaultBottomText);
  AddedNotifications(idx);
  return idx;
}

// ---------------------------------------------------------------------------------------------
// Storing pixels
// ---------------------------------------------------------------------------------------------
bool TPWCustomMView::SetImage(int idx, TPWBaseBitmap* srcImage) {
  if (!srcImage || !ImageInfo(idx)) return true;
  const bool stored = SetPWBitmapEx(idx, srcImage, nullptr, false, false);
  // SetPWBitmapEx drops the cached thumbnail only if the entry had stored pixels, but an entry can
  // hold a cached one without them.
  ClearImageCache(idx);
  UpdateEx(false, false);
  return stored;
}

bool TPWCustomMView::SetImage(int idx, TBitmap* srcImage) {
  if (!srcImage || !ImageInfo(idx)) return true;
  // The wrapper may end with this call, because the store keeps a copy of its own.
  TPWBitmap wrapped(srcImage);
  return SetImage(idx, static_cast<TPWBaseBitmap*>(&wrapped));
}

bool TPWCustomMView::SetImage(int idx, int Width, int Height, TPWPixelFormat PixelFormat) {
  if (!ImageInfo(idx)) return true;
  TPWBitmap white;
  if (!white.Allocate(Width, Height, PixelFormat)) return true;
  // The fill value for white depends on the pixel format, so it is looked up rather than fixed.
  white.Fill(PWPixelFormatInfo(PixelFormat).WhiteValue);
  return SetImage(idx, static_cast<TPWBaseBitmap*>(&white));
}

// Returns the new index, or -1 for a null bitmap or a refusal by the store. The entry is appended
// and announced while still empty, so on a refusal listeners see an addition followed by a
// removal.
int TPWCustomMView::AppendStoredImage(TPWBaseBitmap* Bitmap, const std::string& FileName) {
  if (!Bitmap) return -1;
  const int idx = AppendImage();
  if (!SetImage(idx, Bitmap)) {
    // An entry without its picture would show a placeholder under the file's name.
    const std::string reason = fLastStoreError;
    DeleteImage(idx);
    fLastStoreError = reason;  // a handler of the removal may have stored pixels meanwhile
    return -1;
  }
  SetImageFileName(idx, FileName);
  return idx;
}

// The common path for giving an entry pixels, parameters or both. With ParamsOnly the stored
// pixels stay, and srcImage must still be non-null. The result is false only when the store
// refused a picture that has an area.
bool TPWCustomMView::SetPWBitmapEx(int idx, TPWBaseBitmap* srcImage, TIOParams* Params,
                                   bool ParamsOnly, bool CallOnImageLoaded) {
  TPWImageInfo* e = Entry(idx);
  if (!srcImage || !e || fPWMBitmap->IsVirtual()) return true;
  bool stored = true;
  const bool selected = idx == fSel->Selected();
  // The store frees a lent bitmap with the block it came from: give it back first (with its
  // edits when the pixels stay).
  if (selected) fSel->ReleaseSelectedBitmap(ParamsOnly);

  if (Params) {
    TIOParams* own = fPWMBitmap->Params(idx);
    if (own) {
      own->Assign(Params);
      // Only the entry's copy is reset for the thumbnail store types. Original size and EXIF date
      // are read further down from Params.
      if (fStoreType == pwtThumb || fStoreType == pwtFastThumb) own->ResetInfo(pwriAll);
    }
  }
  if (!ParamsOnly) {
    // The old pixels go before the new ones are offered, so after a refusal the entry has none.
    if (e->image) {
      fPWMBitmap->DeletePixels(idx);
      ClearImageCache(idx);
    }
    bool reduce = false;
    // Only pwtThumb reduces what is stored; with pwtFastThumb the full picture goes in. A picture
    // is reduced if it exceeds the thumbnail box on either side, or always when small images are
    // stretched.
    if (fStoreType == pwtThumb) {
      const TPoint t = ThumbSizeInfo(itsImage, true);
      reduce = fLayout->HasThumbnailOption(pwtxStretchSmallImages) || srcImage->Width() > t.X ||
               srcImage->Height() > t.Y;
    }
    // MakeReducedCopy may return null, and then the source itself is stored. Pictures that need no
    // reduction are written straight into the store's file.
    std::unique_ptr<TPWBitmap> copy = reduce ? MakeReducedCopy(srcImage) : nullptr;
    TPWBaseBitmap* picture = copy ? copy.get() : srcImage;
    // An empty picture has nothing to store: the entry stays without pixels, which is no
    // failure of the store.
    stored = fPWMBitmap->StorePixels(idx, picture, !reduce) || picture->Width() <= 0 ||
             picture->Height() <= 0;
    fLastStoreError.clear();
    if (!stored) {
      fLastStoreError = fPWMBitmap->ImageList()->LastError();
      if (fLastStoreError.empty()) fLastStoreError = "the image store refused it";
    }
  }
  if (Params) {
    // The size recorded is that of the image before reduction: from the parameters if given,
    // otherwise from the source bitmap and not from its copy.
    e->ImageOriginalWidth = Params->OriginalWidth();
    e->ImageOriginalHeight = Params->OriginalHeight();
    if (PWMViewSettings().UseEXIFDateTime) {
      const double dt = ExifDateTimeValue(Params->EXIF_DateTimeOriginal());
      // 0 stands for a missing or malformed EXIF date and must not overwrite a creation date set
      // earlier.
      if (dt > 0) e->SetCreateDate(dt);
    }
  } else if (!ParamsOnly) {
    e->ImageOriginalWidth = srcImage->Width();
    e->ImageOriginalHeight = srcImage->Height();
  }
  // The bitmap lent for the selected entry was given back above, so listeners are told that it has
  // changed.
  if (selected) CallBitmapChangeEvents(0);
  if (CallOnImageLoaded && OnImageLoaded) OnImageLoaded(this, idx);
  return stored;
}

// Scales Source to fit the thumbnail box with its proportions kept. Null means there is nothing to
// reduce or the copy could not be made; the caller then stores the source.
std::unique_ptr<TPWBitmap> TPWCustomMView::MakeReducedCopy(TPWBaseBitmap* Source) {
  const TPoint t = ThumbSizeInfo(itsImage, true);
  const bool stretch = fLayout->HasThumbnailOption(pwtxStretchSmallImages);
  const int w = Source->Width(), h = Source->Height();
  if (!stretch && w <= t.X && h <= t.Y) return nullptr;
  int tw = t.X, th = t.Y;
  if (w > 0 && h > 0 && t.X > 0 && t.Y > 0) {
    const double rw = static_cast<double>(t.X) / w, rh = static_cast<double>(t.Y) / h;
    // The side that exceeds the box by the larger factor sets the scale. For 400 x 300 in a 200 x
    // 100 box the factors are 2 and 3, so r is 1/3 and the copy is 133 x 100.
    const double r = (static_cast<double>(w) / t.X > static_cast<double>(h) / t.Y) ? rw : rh;
    // A very flat picture would round to zero height: 5000 x 3 in a 100 x 100 box gives 0.06,
    // which is raised to 1.
    tw = std::max(1, PWRound(w * r));
    th = std::max(1, PWRound(h * r));
  }
  // Skips a copy that would gain nothing: a 200 x 150 picture stretched into a 200 x 200 box stays
  // 200 x 150.
  if (stretch ? (tw == w && th == h) : !(tw < w || th < h)) return nullptr;

  // The resampler works on TPWBitmap; any other bitmap is copied into one first.
  std::unique_ptr<TPWBitmap> ownSource;
  auto* src = dynamic_cast<TPWBitmap*>(Source);
  if (!src) {
    ownSource = std::make_unique<TPWBitmap>();
    ownSource->AssignImage(Source);
    src = ownSource.get();
  }
  if (src->PixelFormat() == pw24RGB && src->HasAlphaChannel()) {
    // Fully transparent pixels would resample as whatever colour they hold.
    TPWBitmap* a = src->AlphaChannel();
    for (int y = 0; y < src->Height(); ++y) {
      uint8_t* row = src->GetScanline(y);
      const uint8_t* arow = a->GetScanline(y);
      for (int x = 0; x < src->Width(); ++x)
        if (arow[x] == 0) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 128;
    }
  }
  const TResampleFilter filter = fThumbnailResampleFilter;
  auto copy = std::make_unique<TPWBitmap>();
  // With a filter the result is pw24RGB, except for pw1g, which keeps its format; rfNone keeps
  // every format.
  const TPWPixelFormat fmt =
      (filter == rfNone || src->PixelFormat() == pw1g) ? src->PixelFormat() : pw24RGB;
  if (filter != rfNone && src->PixelFormat() != pw1g && src->PixelFormat() != pw24RGB)
    src->SetPixelFormat(pw24RGB);
  if (!copy->Allocate(tw, th, fmt)) return nullptr;
  try {
    ResampleBitmapTo(src, copy.get(), filter);
  } catch (const std::exception&) {
    PWCaughtReason("TPixwellMView");
    return nullptr;  // the full image is stored instead
  }
  return copy;
}

// Runs Load with a reader attached to a temporary bitmap and moves the result into the entry.
// Pixels and parameters change only after a successful read, so a failed one leaves the entry's
// picture alone.
bool TPWCustomMView::LoadIntoEntry(int idx, const std::function<bool(TPixwellIO&)>& Load) {
  fLastLoadError.clear();
  if (!ImageInfo(idx)) return false;
  // Declared before the reader, so it is destroyed after it: the reader refers to this bitmap as
  // long as it lives.
  TPWBitmap bmp;
  TPixwellIO io;
  io.SetAttachedPWBitmap(&bmp);
  bool ok = false;
  try {
    ok = Load(io);
  } catch (const std::exception& ex) {
    // An exception counts as a failed read, and its text becomes the error message.
    fLastLoadError = ex.what();
  }
  if (!ok) {
    // The message set by the callback or an exception comes first, then the reader's own, then a
    // fixed text, so a failed read always leaves a reason.
    if (fLastLoadError.empty()) fLastLoadError = io.LastError();
    if (fLastLoadError.empty()) fLastLoadError = "The image could not be read";  // none was given
    return false;
  }
  SetPWBitmapEx(idx, &bmp, io.Params(), false, true);
  ClearImageCache(idx);
  UpdateEx(false, false);
  return true;
}

bool TPWCustomMView::SetImageFromFile(int idx, const std::string& FileName, int FrameIndex) {
  const bool ok = LoadIntoEntry(idx, [&](TPixwellIO& io) {
    io.Params()->SetImageIndex(FrameIndex);
    const bool r = io.LoadFromFile(FileName, false);
    // Set here because only the callback knows the file name; LoadIntoEntry would otherwise report
    // the reader's message alone.
    if (!r) fLastLoadError = "Cannot read \"" + FileName + "\": " + io.LastError();
    return r;
  });
  // Name, number and failure mark change only on success, so after a failed load they still
  // describe the former picture.
  if (ok) {
    TPWImageInfo* e = Entry(idx);
    fLoader->Withdraw(e);
    // Frame 2 of a.tif is kept as "a.tif::2"; frame 0 keeps the plain name.
    e->Filename = FrameIndex > 0 ? FileName + "::" + std::to_string(FrameIndex) : FileName;
    e->ID = -1;
    e->LoadFailed = false;
  }
  return ok;
}

bool TPWCustomMView::SetImageFromStream(int idx, TStream* Stream, TIOFileType FileFormat) {
  if (!Stream) return false;
  return LoadIntoEntry(idx, [&](TPixwellIO& io) {
    const bool r = io.LoadFromStream(Stream, FileFormat);
    if (!r) fLastLoadError = "Cannot read the image stream: " + io.LastError();
    return r;
  });
}

// ---------------------------------------------------------------------------------------------
// Entry properties
// ---------------------------------------------------------------------------------------------
std::string TPWCustomMView::ImageFileName(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Filename : std::string();
}

// Only names the file and loads nothing; stored pixels stay. Resetting ID makes the name the
// source again, and clearing LoadFailed lets the background loader try the entry once more.
void TPWCustomMView::SetImageFileName(int idx, const std::string& Value) {
  TPWImageInfo* e = Entry(idx);
  if (!e) return;
  // A load of the old name would bring the wrong picture.
  fLoader->Withdraw(e);
  e->Filename = Value;
  e->ID = -1;
  e->LoadFailed = false;
  e->ClearHash();
  // A name with a frame part such as "a.tif::2" turns loading on demand on. A plain name leaves
  // the flag as it was.
  if (Value.find("::") != std::string::npos) e->OnDemand = true;
}

std::string TPWCustomMView::ImageTopText(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Caption(pwmtpTop) : std::string();
}
std::string TPWCustomMView::ImageBottomText(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Caption(pwmtpBottom) : std::string();
}
std::string TPWCustomMView::ImageInfoText(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Caption(pwmtpInfo) : std::string();
}

static void SetCaption(TPWCustomMView* View, TPWImageInfo* e, TPWMTextPos Pos,
                       const std::string& Value) {
  // Comparing through the reading accessor avoids making the side block: an empty text for an
  // entry without captions ends here.
  if (!e || e->Caption(Pos) == Value) return;
  e->EditCaption(Pos) = Value;
  // The view is told that this caption position is in use only for a real text; clearing a caption
  // reports nothing of the kind.
  if (!Value.empty()) View->CaptionTextSet(Pos);
  View->UpdateEx(true, false);
}

void TPWCustomMView::SetImageTopText(int idx, const std::string& Value) {
  SetCaption(this, Entry(idx), pwmtpTop, Value);
}
void TPWCustomMView::SetImageBottomText(int idx, const std::string& Value) {
  SetCaption(this, Entry(idx), pwmtpBottom, Value);
}
void TPWCustomMView::SetImageInfoText(int idx, const std::string& Value) {
  SetCaption(this, Entry(idx), pwmtpInfo, Value);
}

int TPWCustomMView::ImageTag(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  // An index out of range gives -1, while an entry whose tag was never set gives 0.
  return e ? e->Tag() : -1;
}
void TPWCustomMView::SetImageTag(int idx, int Value) {
  if (TPWImageInfo* e = Entry(idx)) e->SetTag(Value);
}
void* TPWCustomMView::ImageUserPointer(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->UserPointer() : nullptr;
}
void TPWCustomMView::SetImageUserPointer(int idx, void* Value) {
  if (TPWImageInfo* e = Entry(idx)) e->SetUserPointer(Value);
}

int TPWCustomMView::ImageID(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->ID : -1;
}

// The counterpart of SetImageFileName: the number replaces the name as the source, and the picture
// is then loaded on demand. An entry with a portable-device path keeps both its name and its
// OnDemand flag.
void TPWCustomMView::SetImageID(int idx, int Value) {
  TPWImageInfo* e = Entry(idx);
  if (!e) return;
  fLoader->Withdraw(e);
  e->ID = Value;
  e->LoadFailed = false;
  if (!IsPortableDevicePath(e->Filename)) {
    e->Filename.clear();
    e->OnDemand = true;
  }
}

TColor TPWCustomMView::ImageBackground(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Background : 0;
}

void TPWCustomMView::SetImageBackground(int idx, TColor Value) {
  TPWImageInfo* e = Entry(idx);
  if (!e) return;
  e->Background = Value;
  // Marks the list as modified and raises its OnChanged. No structural operation is recorded, so
  // OnChangedEx stays silent.
  fPWMBitmap->NotifyChanged();
  ClearImageCache(idx);
  UpdateEx(false, false);
}

// The size of the pixels as stored, which with pwtThumb may be the reduced copy; OriginalSize
// gives the size before reduction.
int TPWCustomMView::ImageWidth(int idx) const { return fPWMBitmap->PixelsWidth(idx); }
int TPWCustomMView::ImageHeight(int idx) const { return fPWMBitmap->PixelsHeight(idx); }

// A recorded size of 0 means unknown. Each side then falls back to the stored pixels, or to the
// cached thumbnail if there are none, and stays 0 if neither exists.
TPoint TPWCustomMView::OriginalSize(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  if (!e) return {};
  TPoint stored;
  if (e->image)
    stored = {ImageWidth(idx), ImageHeight(idx)};
  else if (e->cacheImage)
    stored = {fPaint->CacheList()->GetImageWidth(e->cacheImage),
              fPaint->CacheList()->GetImageHeight(e->cacheImage)};
  return {e->ImageOriginalWidth ? e->ImageOriginalWidth : stored.X,
          e->ImageOriginalHeight ? e->ImageOriginalHeight : stored.Y};
}

int TPWCustomMView::ImageOriginalWidth(int idx) const { return OriginalSize(idx).X; }
int TPWCustomMView::ImageOriginalHeight(int idx) const { return OriginalSize(idx).Y; }

void TPWCustomMView::SetImageOriginalWidth(int idx, int Value) {
  if (TPWImageInfo* e = Entry(idx)) e->ImageOriginalWidth = Value;
}
void TPWCustomMView::SetImageOriginalHeight(int idx, int Value) {
  if (TPWImageInfo* e = Entry(idx)) e->ImageOriginalHeight = Value;
}

bool TPWCustomMView::ImageFiltered(int idx) const {
  const TPWImageInfo* e = ImageInfo(idx);
  return e ? e->Filtered : false;
}

// ---------------------------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::DeleteImageNU(int idx, bool Clearing) {
  fPlaying = false;
  if (!ImageInfo(idx)) return;
  if (fPWMBitmap->IsVirtual()) throw EPWException("Unsupported operation for virtual multi-bitmap");
  // Noted before deselecting, as the replacement is derived from it at the end.
  const int prevSel = fSel->Selected();
  if (!Clearing) InternalDeselectAll(false);
  // Withdrawn before the handler runs, so no load for this entry is still pending when it is
  // freed.
  fLoader->Withdraw(ImageInfo(idx));
  if (OnDestroyImage) OnDestroyImage(this, idx);
  // The entry may have gone inside the handler.
  if (!ImageInfo(idx)) return;
  ClearImageCache(idx);
  // When clearing, the entry may still be selected. Its lent bitmap must go back before the store
  // deletes the pixels.
  if (fSel->Selected() == idx) fSel->ReleaseSelectedBitmap(false);
  fPWMBitmap->DeleteImageInfo(idx);
  fFilteredCount = std::max(0, fFilteredCount - 1);
  if (fPaint->HoverIdx() >= ImageCount()) fPaint->SetHoverIdx(-1);

  if (!Clearing && prevSel >= 0) {
    // n is the count after the removal. Of 5 entries, removing selected entry 4 selects 3, and
    // removing 1 while 3 is selected selects 2. Removing selected entry 2 keeps index 2, now the
    // following entry.
    const int n = ImageCount();
    int sel = prevSel;
    if (prevSel == idx && idx == n)
      sel = n - 1;
    else if (idx < prevSel)
      sel = prevSel - 1;
    // Fails when the last remaining entry was removed: n is 0 and sel is -1, so nothing is
    // selected.
    if (sel >= 0 && sel < n) {
      TPWMViewNoUserActionScope noUser(this);
      InternalSelect(sel, false);
    }
  }
  CallBitmapChangeEvents(0);
}

void TPWCustomMView::DeleteImage(int idx) {
  if (!ImageInfo(idx)) return;
  DeleteImageNU(idx, false);
  UpdateEx(false, fSel->KeepSelectedVisible());
  ChangedNotifications(true);
}

void TPWCustomMView::DeleteSelectedImages() {
  // A copy, because each removal below changes the selection itself.
  std::vector<int> sel = fSel->MultiSelected();
  if (fSel->Selected() >= 0 &&
      std::find(sel.begin(), sel.end(), fSel->Selected()) == sel.end())
    sel.push_back(fSel->Selected());
  if (sel.empty()) return;
  // Highest first, so a removal never shifts an index still to come. In rising order, removing 2
  // would turn 5 into 4, and the next step would delete the wrong entry.
  std::sort(sel.begin(), sel.end(), std::greater<int>());
  for (const int i : sel) DeleteImageNU(i, false);
  UpdateEx(false, fSel->KeepSelectedVisible());
  ChangedNotifications(true);
}

void TPWCustomMView::Clear() {
  Deselect(-1);
  // Loads still running are told to stop; what they bring back is dropped, so the
  // user-interface thread need not wait for a decode here.
  fLoader->DropAll();
  fPlaying = false;
  InternalDeselectAll(false);
  // Removing the entries one by one raises OnDestroyImage for each, which clearing the list alone
  // would not do.
  for (int i = ImageCount() - 1; i >= 0; --i) DeleteImageNU(i, true);
  fSel->SetAnchor(0);
  ChangedNotifications(true);
  ClearAllImageCache();  // while every entry that holds a cached picture still exists
  // Replaces the pixel store as well and records pwpuClear, so OnChangedEx reports the clearing
  // after the single removals.
  fPWMBitmap->Clear();
  fFilteredCount = 0;
  ClearIconCache();
  fPaint->NewCacheList();
  UpdateEx(true, false);
  ChangedNotifications(true);
}

// ---------------------------------------------------------------------------------------------
// Stores
// ---------------------------------------------------------------------------------------------
void TPWCustomMView::ClearImageCache(int idx) {
  TPWImageInfo* e = Entry(idx);
  if (e) fPaint->ReleaseCachedPicture(e);
}

// fCachedEntries holds plain pointers, so this must run before an entry is freed; a pointer left
// in the set would be followed by the next ReleaseAllCachedPictures.
void TPWMViewPaint::ReleaseCachedPicture(TPWImageInfo* e) {
  if (!e->cacheImage) return;
  fCacheList->Delete(e->cacheImage);
  e->cacheImage = nullptr;
  fCachedEntries.erase(e);
}

void TPWMViewPaint::ReleaseAllCachedPictures() {
  // A cleared picture makes no entry releasable: the far-entry walk need not hear of them.
  for (TPWImageInfo* e : fCachedEntries) {
    if (fCacheList && e->cacheImage) fCacheList->Delete(e->cacheImage);
    e->cacheImage = nullptr;
  }
  // Emptied after the walk: erasing entry by entry inside the loop would invalidate its iterator.
  fCachedEntries.clear();
}

void TPWCustomMView::ClearAllImageCache() { fPaint->ReleaseAllCachedPictures(); }

// Applies to pictures stored from now on; this method converts none that are already stored.
void TPWCustomMView::SetStoreType(TPWStoreType Value) {
  fStoreType = Value;
  if (Value == pwtFastThumb) {
    fPaint->EnableCaches();
  }
}

void TPWCustomMView::SetImageCacheSize(int Value) {
  fPWMBitmap->SetImageCacheSize(Value);
  fPaint->CacheList()->SetMaxImagesInMemory(Value);
}

void TPWCustomMView::SetImageCacheUseDisk(bool Value) {
  // The early return matters, because a real change empties the strip: Clear is what replaces both
  // stores, and the entries go with them.
  if (Value == ImageCacheUseDisk()) return;
  fPWMBitmap->SetImageCacheUseDisk(Value);
  Clear();
}

int TPWCustomMView::ThreadPoolSize() const { return fLoader->ThreadPoolSize(); }
void TPWCustomMView::SetThreadPoolSize(int Value) { fLoader->SetThreadPoolSize(Value); }
TPWThumbnailCache* TPWCustomMView::ThumbnailCache() const { return fLoader->Cache(); }
void TPWCustomMView::SetThumbnailCache(TPWThumbnailCache* Value) { fLoader->SetCache(Value); }

// Inside this method ImageCount is the parameter, which hides the method of the same name.
void TPWCustomMView::PrepareSpaceFor(int Width, int Height, int Bitcount, int ImageCount) {
  fPWMBitmap->ImageList()->PrepareSpaceFor(Width, Height, Bitcount, ImageCount);
}
