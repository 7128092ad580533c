// The entry list behind the thumbnail strip: one TPWImageInfo per picture in display order, the
// paged store "ILIST" that holds their pixels, and the per-entry load parameters.
//
// The list is used from the user-interface thread only; its store takes its own lock, so that
// pixels may be stored from other threads while the list itself is left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_types.h"

class TIOParams;
class TPWVirtualImageList;
class TPWCustomMultiBitmap;
struct TPWVirtualImage;  // an entry of the store, used as the handle of its stored image

enum TPWSourceType : uint8_t {
  pwstDefault,
  pwstFileIcon,
  pwstFolderIcon,
  pwstDeviceIcon,
  pwstCustomImage,
};

enum TPWUpdateParamsOp : uint8_t {
  pwpuNone,
  pwpuInsert,
  pwpuDelete,
  pwpuMove,
  pwpuSwap,
  pwpuMoveGroup,
  pwpuClear,
  pwpuAllocate,
};

using TPWDateTime = double;  // days since 1899-12-30, as the platform's date-time

// One entry of the list (field order and new-entry values as the list creates them).
struct TPWImageInfo {
  explicit TPWImageInfo(TPWCustomMultiBitmap* Parent);
  TPWImageInfo(const TPWImageInfo&) = delete;
  TPWImageInfo& operator=(const TPWImageInfo&) = delete;

  TPWCustomMultiBitmap* parent;
  TPWVirtualImage* image = nullptr;       // pixels in the list's "ILIST" store
  TPWVirtualImage* cacheImage = nullptr;  // ready-to-draw thumbnail in the view's "ICACHE"
  int32_t X = 0, Y = 0;                   // cell position in view coordinates
  int32_t row = 0, col = 0;               // grid position; -1 when filtered out
  TColor Background;
  std::string Filename;  // may end in "::" + frame number
  int32_t ID = -1;       // application image number for on-demand requests; -1 none
  double DTime = 100.0;  // display time of an animation frame (ms)
  std::string TopText, BottomText, InfoText;
  TRect InternalRect{};  // the picture inside its drawn thumbnail
  int32_t Tag = 0;
  void* userPointer = nullptr;
  std::unique_ptr<std::map<std::string, std::string>> userDict;
  TPWSourceType SourceType = pwstDefault;
  bool Checked = false;
  TPWDateTime CreateDate = 0, EditDate = 0;
  int64_t FileSize = 0;
  int32_t FileTypeIndex = 0;
  std::string Hash;  // emptied whenever the entry changes
  bool Filtered = false;
  int32_t ImageOriginalWidth = 0, ImageOriginalHeight = 0;
  bool OnDemand = false;  // pixels are loaded from Filename (or by ID) when first drawn
};

// The load parameters of every entry, kept parallel to the entry list. The last structural
// operation is remembered until the owner takes it.
class TIOMultiParams {
public:
  TIOMultiParams();
  ~TIOMultiParams();
  TIOMultiParams(const TIOMultiParams&) = delete;
  TIOMultiParams& operator=(const TIOMultiParams&) = delete;

  int Count() const { return static_cast<int>(fParams.size()); }
  // The parameters of entry Index (nullptr out of range).
  TIOParams* Params(int Index) const;
  void Insert(int Index);  // a new empty slot at Index (appended when Index >= Count)
  void Delete(int Index);
  void Clear();

  // Returns the last operation (Index, ParamEx) and resets it to pwpuNone.
  TPWUpdateParamsOp TakeLastOperation(int& Index, int& ParamEx);
  TPWUpdateParamsOp LastOperation() const { return fLastOp; }

private:
  void Record(TPWUpdateParamsOp Op, int Index, int ParamEx);
  std::vector<std::unique_ptr<TIOParams>> fParams;
  TPWUpdateParamsOp fLastOp = pwpuNone;
  int fLastIndex = -1;
  int fLastParamEx = -1;
};

// What the list tells its owning view after each structural change.
class IPWMultiBitmapOwner {
public:
  virtual ~IPWMultiBitmapOwner() = default;
  virtual void MultiBitmapChanged() = 0;
};

using TPWMultiBitmapChangeEvent = std::function<void(TObject* Sender, int Index)>;
using TPWMultiBitmapProgressEvent = std::function<void(TObject* Sender, int Percent)>;
using TPWGetVirtualEvent = std::function<void(TObject* Sender, int Index, TPWBitmap* Bitmap)>;

class TPWCustomMultiBitmap : public TObject {
public:
  // UseDisk: the store keeps its pixels in a temporary file rather than in memory.
  explicit TPWCustomMultiBitmap(IPWMultiBitmapOwner* Owner, bool UseDisk = true);
  ~TPWCustomMultiBitmap() override;
  TPWCustomMultiBitmap(const TPWCustomMultiBitmap&) = delete;
  TPWCustomMultiBitmap& operator=(const TPWCustomMultiBitmap&) = delete;

  int Count() const { return static_cast<int>(fImageInfo.size()); }
  bool IsValidIndex(int idx) const { return idx >= 0 && idx < Count(); }
  // The entry idx, nullptr out of range.
  TPWImageInfo* ImageInfo(int idx) const { return IsValidIndex(idx) ? fImageInfo[idx].get() : nullptr; }

  // Inserts a new empty entry at Idx (appends when Idx >= Count) and reports the change;
  // returns its index.
  int InsertImageInfo(int Idx);
  // Deletes the entry's pixels from the store, frees it, drops its parameters and reports.
  void DeleteImageInfo(int idx);
  // Frees every entry and the parameters, replaces the store by an empty one and reports.
  void Clear();

  // Stores a copy of Source as the pixels of entry idx, replacing (and freeing) the pixels it
  // had. WriteThrough writes straight into the store's file (no mapping budget used). False when
  // the store could not take the pixels (the entry is then left without pixels).
  bool StorePixels(int idx, TPWBaseBitmap* Source, bool WriteThrough);
  // Deletes the pixels of entry idx from the store.
  void DeletePixels(int idx);
  bool HasPixels(int idx) const { return IsValidIndex(idx) && fImageInfo[idx]->image != nullptr; }
  int PixelsWidth(int idx) const;
  int PixelsHeight(int idx) const;
  // Lends the pixels of entry idx as a bitmap owned by the store (nullptr without pixels); give
  // it back with ReleaseBitmap (Changed writes it back).
  TPWBitmap* GetBitmap(int idx);
  void ReleaseBitmap(TPWBitmap* Bitmap, bool Changed);
  // Copies the pixels of entry idx into Dest; false without pixels.
  bool CopyToBitmap(int idx, TPWBitmap* Dest);

  TPWVirtualImageList* ImageList() const { return fImageList.get(); }
  TIOMultiParams* ParamsList() const { return fParamsList.get(); }
  TIOParams* Params(int idx) const { return fParamsList->Params(idx); }
  bool ParamsEnabled() const { return fParamsEnabled; }

  int ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int Value);
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  // Takes effect when the store is next replaced (Clear).
  void SetImageCacheUseDisk(bool Value) { fImageCacheUseDisk = Value; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  bool IsVirtual() const { return fIsVirtual; }
  const std::string& Filename() const { return fFilename; }

  // Reports a change of an entry: fModified, OnChanged(-1), then the owner.
  void NotifyChanged() { Changed(); }

  TPWMultiBitmapChangeEvent OnChanged;
  TPWMultiBitmapChangeEvent OnImageLoaded;
  TPWMultiBitmapProgressEvent OnProgress;
  TPWGetVirtualEvent OnGetVirtual;

protected:
  // fModified, OnChanged(-1), then the owner.
  void Changed();
  std::unique_ptr<TPWVirtualImageList> NewStore() const;

  int fImageCacheSize = 100;
  bool fImageCacheUseDisk = true;
  std::unique_ptr<TIOMultiParams> fParamsList;
  bool fParamsEnabled = true;
  int fLockUpdate = 0;
  bool fModified = false;
  std::string fFilename;
  TColor fBackground = clWindow;
  IPWMultiBitmapOwner* fOwner;
  bool fUpdatePending = true;
  std::unique_ptr<TPWVirtualImageList> fImageList;
  std::vector<std::unique_ptr<TPWImageInfo>> fImageInfo;
  bool fIsVirtual = false;
  int fVirtualCount = 0;
};

class TPWMultiBitmap : public TPWCustomMultiBitmap {
public:
  using TPWCustomMultiBitmap::TPWCustomMultiBitmap;
};
