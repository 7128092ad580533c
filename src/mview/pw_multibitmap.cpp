// The entry list of the thumbnail strip and its per-entry load parameters.
#include "mview/pw_multibitmap.h"

#include <algorithm>
#include <array>

#include "io/pw_ioparams.h"
#include "mview/pw_virtualimagelist.h"

namespace {
// Keeps three things in step by index: the entries, their pixels in the paged store and their
// parameter slots. An insertion or removal updates the entry vector, the two lowest-change marks
// and the slots, which record the operation, and only then calls Changed(), so the owner finds
// them consistent and can take the recorded operation. An entry holds just a handle to its pixels,
// so removing a single entry deletes them from the store first. Parameter objects and rarely set
// fields are allocated on first need.
constexpr const char* kListDescriptor = "ILIST";
}

// The fields few entries set. Three empty captions alone would cost 96 bytes in every entry.
struct TPWImageInfo::TExtras {
  // Each initial value here must equal the default given to PW_EXTRA_FIELD for the same field.
  // Otherwise a getter's answer would change as soon as some other field made the block.
  double DTime = 100.0;
  std::array<std::string, 3> Captions;
  int32_t Tag = 0;
  int32_t FileTypeIndex = 0;
  void* UserPointer = nullptr;
  std::unique_ptr<std::map<std::string, std::string>> UserDict;
  TPWDateTime CreateDate = 0, EditDate = 0;
  int64_t FileSize = 0;
  std::string Hash;
};

TPWImageInfo::TPWImageInfo(TPWCustomMultiBitmap* Parent)
    : parent(Parent), Background(Parent ? Parent->Background() : clWindow) {}
// Defined here, where TExtras is complete, because unique_ptr needs the full type to delete it.
TPWImageInfo::~TPWImageInfo() = default;

TPWImageInfo::TExtras& TPWImageInfo::Extras() {
  if (!fExtras) fExtras = std::make_unique<TExtras>();
  return *fExtras;
}

// A write of the default value leaves an entry without side block as it is.
#define PW_EXTRA_FIELD(Type, Name, Default)                                \
  Type TPWImageInfo::Name() const { return fExtras ? fExtras->Name : Default; } \
  void TPWImageInfo::Set##Name(Type Value) {                               \
    if (fExtras || Value != Default) Extras().Name = Value;                \
  }
// Once the block exists, defaults are written too: Tag 5 followed by Tag 0 reads 0 again, and the
// block stays.
PW_EXTRA_FIELD(double, DTime, 100.0)
PW_EXTRA_FIELD(int32_t, Tag, 0)
PW_EXTRA_FIELD(int32_t, FileTypeIndex, 0)
PW_EXTRA_FIELD(void*, UserPointer, nullptr)
PW_EXTRA_FIELD(TPWDateTime, CreateDate, 0)
PW_EXTRA_FIELD(TPWDateTime, EditDate, 0)
PW_EXTRA_FIELD(int64_t, FileSize, 0)
#undef PW_EXTRA_FIELD

const std::string& TPWImageInfo::Caption(int Pos) const {
  // The returned reference must outlive the call, hence a static string. Pos must be 0 to 2, as
  // the array access is unchecked.
  static const std::string kNone;
  return fExtras ? fExtras->Captions[static_cast<size_t>(Pos)] : kNone;
}

std::string& TPWImageInfo::EditCaption(int Pos) { return Extras().Captions[static_cast<size_t>(Pos)]; }

std::map<std::string, std::string>* TPWImageInfo::UserDict() const {
  return fExtras ? fExtras->UserDict.get() : nullptr;
}

std::map<std::string, std::string>& TPWImageInfo::EditUserDict() {
  TExtras& x = Extras();
  if (!x.UserDict) x.UserDict = std::make_unique<std::map<std::string, std::string>>();
  return *x.UserDict;
}

const std::string& TPWImageInfo::Hash() const {
  static const std::string kNone;
  return fExtras ? fExtras->Hash : kNone;
}

void TPWImageInfo::SetHash(std::string Value) {
  if (fExtras || !Value.empty()) Extras().Hash = std::move(Value);
}

void TPWImageInfo::ClearHash() {
  if (fExtras) fExtras->Hash.clear();
}

// ---------------------------------------------------------------------------------------------
// TIOMultiParams
// ---------------------------------------------------------------------------------------------
TIOMultiParams::TIOMultiParams() = default;
TIOMultiParams::~TIOMultiParams() = default;

// Const, yet it fills the mutable slot. The pointer survives insertions and removals of other
// slots, which move only the unique_ptrs; it dies with its own slot.
TIOParams* TIOMultiParams::Params(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  // Made on first use: a parameter object is about a kilobyte, and a strip of 100,000 entries
  // would otherwise hold 100 MB of defaults that nothing ever reads.
  std::unique_ptr<TIOParams>& p = fParams[Index];
  if (!p) p = std::make_unique<TIOParams>();
  return p.get();
}

// Holds a single operation: a second one recorded before TakeLastOperation overwrites the first.
void TIOMultiParams::Record(TPWUpdateParamsOp Op, int Index, int ParamEx) {
  fLastOp = Op;
  fLastIndex = Index;
  fLastParamEx = ParamEx;
}

void TIOMultiParams::Insert(int Index) {
  // Clamps exactly as InsertImageInfo does, so that slot and entry land at the same index.
  Index = std::clamp(Index, 0, Count());
  fParams.insert(fParams.begin() + Index, nullptr);
  Record(pwpuInsert, Index, -1);
}

void TIOMultiParams::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  fParams.erase(fParams.begin() + Index);
  Record(pwpuDelete, Index, -1);
}

void TIOMultiParams::Clear() {
  fParams.clear();
  Record(pwpuClear, -1, -1);
}

TPWUpdateParamsOp TIOMultiParams::TakeLastOperation(int& Index, int& ParamEx) {
  const TPWUpdateParamsOp op = fLastOp;
  Index = fLastIndex;
  ParamEx = fLastParamEx;
  Record(pwpuNone, -1, -1);
  return op;
}

// ---------------------------------------------------------------------------------------------
// TPWCustomMultiBitmap
// ---------------------------------------------------------------------------------------------
TPWCustomMultiBitmap::TPWCustomMultiBitmap(IPWMultiBitmapOwner* Owner, bool UseDisk)
    : fImageCacheUseDisk(UseDisk), fParamsList(std::make_unique<TIOMultiParams>()), fOwner(Owner) {
  fImageList = NewStore();
}

TPWCustomMultiBitmap::~TPWCustomMultiBitmap() {
  // The entries' handles die with the store; free the entries first.
  fImageInfo.clear();
  fImageList.reset();
}

std::unique_ptr<TPWVirtualImageList> TPWCustomMultiBitmap::NewStore() const {
  auto store = std::make_unique<TPWVirtualImageList>(kListDescriptor, fImageCacheUseDisk);
  store->SetMaxImagesInMemory(fImageCacheSize);
  return store;
}

void TPWCustomMultiBitmap::SetImageCacheSize(int Value) {
  fImageCacheSize = Value;
  fImageList->SetMaxImagesInMemory(Value);
}

void TPWCustomMultiBitmap::Changed() {
  fModified = true;
  // The flag is set before the handlers run, so a handler may clear it and it stays cleared.
  if (OnChanged) OnChanged(this, -1);
  if (fOwner) fOwner->MultiBitmapChanged();
}

int TPWCustomMultiBitmap::InsertImageInfo(int Idx) {
  // With 3 entries, Idx 10 becomes 3 and Idx -2 becomes 0; callers must go on with the returned
  // index.
  Idx = std::clamp(Idx, 0, Count());
  fImageInfo.insert(fImageInfo.begin() + Idx, std::make_unique<TPWImageInfo>(this));
  fFirstChange = std::min(fFirstChange, Idx);
  fFirstChangeForPaint = std::min(fFirstChangeForPaint, Idx);
  fParamsList->Insert(Idx);
  Changed();
  return Idx;
}

void TPWCustomMultiBitmap::DeleteImageInfo(int idx) {
  if (!IsValidIndex(idx)) return;
  DeletePixels(idx);
  fImageInfo.erase(fImageInfo.begin() + idx);
  fFirstChange = std::min(fFirstChange, idx);
  fFirstChangeForPaint = std::min(fFirstChangeForPaint, idx);
  fParamsList->Delete(idx);
  Changed();
}

void TPWCustomMultiBitmap::Clear() {
  fImageInfo.clear();
  // Every index has changed, so both marks drop to the lowest value and the next layout and paint
  // keep nothing.
  fFirstChange = 0;
  fFirstChangeForPaint = 0;
  fParamsList->Clear();
  // Freeing the store deletes its temporary file at once.
  fImageList.reset();
  // The new store takes up a disk choice that was changed since the last one was made.
  fImageList = NewStore();
  Changed();
}

bool TPWCustomMultiBitmap::StorePixels(int idx, TPWBaseBitmap* Source, bool WriteThrough) {
  if (!IsValidIndex(idx) || !Source) return false;
  // The old pixels go first, so a refusal by the store leaves the entry empty rather than with its
  // former picture.
  DeletePixels(idx);
  TPWImageInfo* e = fImageInfo[idx].get();
  e->image = WriteThrough ? fImageList->AddPWBitmapNoMap(Source) : fImageList->AddPWBitmap(Source);
  // DeletePixels clears the hash only when there were pixels; an entry's first picture needs it
  // cleared here.
  e->ClearHash();
  return e->image != nullptr;
}

void TPWCustomMultiBitmap::DeletePixels(int idx) {
  if (!IsValidIndex(idx)) return;
  TPWImageInfo* e = fImageInfo[idx].get();
  if (!e->image) return;
  fImageList->Delete(e->image);
  e->image = nullptr;
  e->ClearHash();
}

int TPWCustomMultiBitmap::PixelsWidth(int idx) const {
  return HasPixels(idx) ? fImageList->GetImageWidth(fImageInfo[idx]->image) : 0;
}

int TPWCustomMultiBitmap::PixelsHeight(int idx) const {
  return HasPixels(idx) ? fImageList->GetImageHeight(fImageInfo[idx]->image) : 0;
}

TPWBitmap* TPWCustomMultiBitmap::GetBitmap(int idx) {
  return HasPixels(idx) ? fImageList->GetBitmap(fImageInfo[idx]->image) : nullptr;
}

void TPWCustomMultiBitmap::ReleaseBitmap(TPWBitmap* Bitmap, bool Changed) {
  if (Bitmap) fImageList->ReleaseBitmap(Bitmap, Changed);
}

bool TPWCustomMultiBitmap::CopyToBitmap(int idx, TPWBitmap* Dest) {
  if (!HasPixels(idx) || !Dest) return false;
  return fImageList->CopyToPWBitmap(fImageInfo[idx]->image, Dest);
}
