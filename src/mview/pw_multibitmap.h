/// \file
/// The entry list behind the thumbnail strip: one TPWImageInfo per picture in display order, the
/// paged store "ILIST" that holds their pixels, and the per-entry load parameters.
///
/// The list is used from the user-interface thread only; its store takes its own lock, so that
/// pixels may be stored from other threads while the list itself is left alone.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_types.h"

class TIOParams;
class TPWVirtualImageList;
class TPWCustomMultiBitmap;
struct TPWVirtualImage;  // an entry of the store, used as the handle of its stored image

/// What an entry's picture shows: the image itself, or an icon standing for a file, a folder or a
/// device, or an image the application supplied.
enum TPWSourceType : uint8_t {
  pwstDefault,      ///< the image of the entry's file or bitmap
  pwstFileIcon,     ///< the icon of a file
  pwstFolderIcon,   ///< the icon of a folder
  pwstDeviceIcon,   ///< the icon of a device
  pwstCustomImage,  ///< an image supplied by the application
};

/// A structural change of the entry list, as the parameter list records it (OnChangedEx of the
/// strip reports it).
enum TPWUpdateParamsOp : uint8_t {
  pwpuNone,       ///< no change since the last one was taken
  pwpuInsert,     ///< an entry was inserted at Index
  pwpuDelete,     ///< the entry at Index was deleted
  pwpuMove,       ///< an entry was moved
  pwpuSwap,       ///< two entries were swapped
  pwpuMoveGroup,  ///< several entries were moved
  pwpuClear,      ///< every entry was removed
  pwpuAllocate,   ///< entries were allocated at once
};

using TPWDateTime = double;  ///< days since 1899-12-30, as the platform's date-time

/// One entry of the list (field order and new-entry values as the list creates them).
///
/// A strip may hold a million entries, most of them a file name waiting to be loaded: the fields
/// every entry uses are kept in the entry itself, flags and small enumerations packed, and the
/// fields few entries ever set (captions, dates, sizes, application values) live in a side block
/// made on the first write of a value other than the default. Reading such a field never makes
/// the block.
struct TPWImageInfo {
  /// A new entry of Parent's list; its background is the list's (clWindow without a list).
  explicit TPWImageInfo(TPWCustomMultiBitmap* Parent);
  ~TPWImageInfo();
  TPWImageInfo(const TPWImageInfo&) = delete;
  TPWImageInfo& operator=(const TPWImageInfo&) = delete;

  TPWCustomMultiBitmap* parent;           ///< the list the entry belongs to
  TPWVirtualImage* image = nullptr;       ///< pixels in the list's "ILIST" store
  TPWVirtualImage* cacheImage = nullptr;  ///< ready-to-draw thumbnail in the view's "ICACHE"
  /// Cell position in view coordinates.
  ///@{
  int32_t X = 0, Y = 0;
  ///@}
  /// Grid position; -1 when filtered out.
  ///@{
  int32_t row = 0, col = 0;
  ///@}
  std::string Filename;  ///< the entry's file; may end in "::" + frame number
  TColor Background;     ///< background of the entry's cell
  int32_t ID = -1;       ///< application image number for on-demand requests; -1 none
  /// Size of the image before reduction; 0 unknown.
  ///@{
  int32_t ImageOriginalWidth = 0, ImageOriginalHeight = 0;
  ///@}
  TRect InternalRect{};  ///< the picture inside its drawn thumbnail
  TPWSourceType SourceType = pwstDefault;  ///< what the picture shows
  bool Checked : 1 = false;                ///< the entry's check mark
  bool Filtered : 1 = false;               ///< hidden by the strip's filter at the last layout
  bool OnDemand : 1 = false;  ///< pixels are loaded from Filename (or by ID) when first drawn
  /// Loading the entry in the background failed: it keeps its placeholder and is not queued
  /// again until its file or image number changes.
  bool LoadFailed : 1 = false;

  /// Display time of an animation frame (ms); default 100.
  ///@{
  double DTime() const;
  void SetDTime(double Value);
  ///@}
  /// The entry's own caption at Pos (0 top, 1 bottom, 2 information row; empty: the default
  /// text).
  const std::string& Caption(int Pos) const;
  /// The caption at Pos to change (makes the side block).
  std::string& EditCaption(int Pos);
  /// A number free for the application; default 0.
  ///@{
  int32_t Tag() const;
  void SetTag(int32_t Value);
  ///@}
  /// A pointer free for the application (not owned); default nullptr.
  ///@{
  void* UserPointer() const;
  void SetUserPointer(void* Value);
  ///@}
  /// Application values by name: nullptr while none was made; EditUserDict makes it.
  ///@{
  std::map<std::string, std::string>* UserDict() const;
  std::map<std::string, std::string>& EditUserDict();
  ///@}
  /// The file's creation and change times; default 0.
  ///@{
  TPWDateTime CreateDate() const;
  void SetCreateDate(TPWDateTime Value);
  TPWDateTime EditDate() const;
  void SetEditDate(TPWDateTime Value);
  ///@}
  /// The file's size in bytes; default 0.
  ///@{
  int64_t FileSize() const;
  void SetFileSize(int64_t Value);
  ///@}
  /// Index of the file's type, for the application; default 0.
  ///@{
  int32_t FileTypeIndex() const;
  void SetFileTypeIndex(int32_t Value);
  ///@}
  /// A cached content hash; emptied whenever the entry changes.
  ///@{
  const std::string& Hash() const;
  void SetHash(std::string Value);
  void ClearHash();
  ///@}

private:
  struct TExtras;
  /// The side block, made on first write.
  TExtras& Extras();
  std::unique_ptr<TExtras> fExtras;
};

/// The load parameters of every entry, kept parallel to the entry list. The last structural
/// operation is remembered until the owner takes it.
class TIOMultiParams {
public:
  /// An empty list; no operation recorded.
  TIOMultiParams();
  /// Frees every slot's parameters.
  ~TIOMultiParams();
  TIOMultiParams(const TIOMultiParams&) = delete;
  TIOMultiParams& operator=(const TIOMultiParams&) = delete;

  /// Number of slots.
  int Count() const { return static_cast<int>(fParams.size()); }
  /// The parameters of entry Index (nullptr out of range); a slot's parameters are made, with
  /// the process-wide defaults in force then, when first asked for.
  TIOParams* Params(int Index) const;
  /// The parameters of entry Index when they were made, else nullptr (never makes them).
  const TIOParams* ExistingParams(int Index) const {
    return Index >= 0 && Index < Count() ? fParams[Index].get() : nullptr;
  }
  void Insert(int Index);  ///< a new empty slot at Index (appended when Index >= Count)
  void Delete(int Index);  ///< removes the slot at Index (nothing out of range)
  void Clear();            ///< removes every slot

  /// Returns the last operation (Index, ParamEx) and resets it to pwpuNone.
  TPWUpdateParamsOp TakeLastOperation(int& Index, int& ParamEx);
  /// The last operation, left in place.
  TPWUpdateParamsOp LastOperation() const { return fLastOp; }

private:
  void Record(TPWUpdateParamsOp Op, int Index, int ParamEx);
  mutable std::vector<std::unique_ptr<TIOParams>> fParams;  // nullptr: not asked for yet
  TPWUpdateParamsOp fLastOp = pwpuNone;
  int fLastIndex = -1;
  int fLastParamEx = -1;
};

/// What the list tells its owning view after each structural change.
class IPWMultiBitmapOwner {
public:
  virtual ~IPWMultiBitmapOwner() = default;
  /// An entry was inserted, deleted or changed, or the list was cleared.
  virtual void MultiBitmapChanged() = 0;
};

/// A change of the list; Index -1: not tied to one entry.
using TPWMultiBitmapChangeEvent = std::function<void(TObject* Sender, int Index)>;
/// Progress of a long operation of the list, in percent.
using TPWMultiBitmapProgressEvent = std::function<void(TObject* Sender, int Percent)>;
/// Asks for the pixels of entry Index of a virtual list: the handler fills Bitmap.
using TPWGetVirtualEvent = std::function<void(TObject* Sender, int Index, TPWBitmap* Bitmap)>;

/// The ordered entry list of the thumbnail strip: the entries (TPWImageInfo), the store of their
/// pixels and their load parameters. Every structural change calls Changed(), which tells the
/// owner. Failures are returned (false, nullptr); an index out of range is ignored.
/// Thread rules: the user-interface thread only (the store itself may be used from other
/// threads).
class TPWCustomMultiBitmap : public TObject {
public:
  /// An empty list telling Owner (may be nullptr) of its changes. UseDisk: the store keeps its
  /// pixels in a temporary file rather than in memory.
  explicit TPWCustomMultiBitmap(IPWMultiBitmapOwner* Owner, bool UseDisk = true);
  /// Frees the entries, then the store (its temporary file goes with it).
  ~TPWCustomMultiBitmap() override;
  TPWCustomMultiBitmap(const TPWCustomMultiBitmap&) = delete;
  TPWCustomMultiBitmap& operator=(const TPWCustomMultiBitmap&) = delete;

  /// Number of entries.
  int Count() const { return static_cast<int>(fImageInfo.size()); }
  /// Whether idx names an entry.
  bool IsValidIndex(int idx) const { return idx >= 0 && idx < Count(); }
  /// The entry idx, to read (nullptr out of range); the strip changes entries through its own
  /// setters.
  const TPWImageInfo* ImageInfo(int idx) const { return EditImageInfo(idx); }

  /// Inserts a new empty entry at Idx (appends when Idx >= Count) and reports the change;
  /// returns its index.
  int InsertImageInfo(int Idx);
  /// Deletes the entry's pixels from the store, frees it, drops its parameters and reports.
  void DeleteImageInfo(int idx);
  /// Frees every entry and the parameters, replaces the store by an empty one and reports.
  void Clear();
  /// The lowest index at which an entry was inserted or removed since the last call (INT_MAX
  /// when none), and starts counting afresh: the strip's layout keeps the entries before it
  /// where they are instead of comparing every entry on each pass.
  int TakeFirstChange() { return std::exchange(fFirstChange, INT_MAX); }
  /// What TakeFirstChange would answer, without starting afresh.
  int FirstChange() const { return fFirstChange; }
  /// TakeFirstChange counted on its own for the strip's painting, which releases far entries
  /// by index and must know when the indexes it noted have moved.
  int TakeFirstChangeForPaint() { return std::exchange(fFirstChangeForPaint, INT_MAX); }

  /// Stores a copy of Source as the pixels of entry idx, replacing (and freeing) the pixels it
  /// had. WriteThrough writes straight into the store's file (no mapping budget used). False when
  /// the store could not take the pixels (the entry is then left without pixels).
  bool StorePixels(int idx, TPWBaseBitmap* Source, bool WriteThrough);
  /// Deletes the pixels of entry idx from the store.
  void DeletePixels(int idx);
  /// Whether entry idx has pixels in the store.
  bool HasPixels(int idx) const { return IsValidIndex(idx) && fImageInfo[idx]->image != nullptr; }
  /// Size of the stored pixels of entry idx (0 without pixels).
  ///@{
  int PixelsWidth(int idx) const;
  int PixelsHeight(int idx) const;
  ///@}
  /// Lends the pixels of entry idx as a bitmap owned by the store (nullptr without pixels); give
  /// it back with ReleaseBitmap (Changed writes it back).
  TPWBitmap* GetBitmap(int idx);
  /// Gives back a bitmap from GetBitmap; Changed writes it into the store first.
  void ReleaseBitmap(TPWBitmap* Bitmap, bool Changed);
  /// Copies the pixels of entry idx into Dest; false without pixels.
  bool CopyToBitmap(int idx, TPWBitmap* Dest);

  /// The store "ILIST" of the entries' pixels (owned; replaced by Clear).
  TPWVirtualImageList* ImageList() const { return fImageList.get(); }
  /// The load parameters of every entry (owned).
  TIOMultiParams* ParamsList() const { return fParamsList.get(); }
  /// The load parameters of entry idx (nullptr out of range).
  TIOParams* Params(int idx) const { return fParamsList->Params(idx); }
  /// Whether the list keeps load parameters per entry (always true).
  bool ParamsEnabled() const { return fParamsEnabled; }

  /// Mapping budget of the store (blocks kept in memory); default 100. Applied to the store at
  /// once and to every new store.
  ///@{
  int ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int Value);
  ///@}
  /// Whether the store keeps its pixels in a temporary file (else in memory). Takes effect when
  /// the store is next replaced (Clear).
  ///@{
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  void SetImageCacheUseDisk(bool Value) { fImageCacheUseDisk = Value; }
  ///@}
  /// Background given to new entries; default clWindow.
  ///@{
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  ///@}
  /// Set by every change of the list; the application clears it.
  ///@{
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  ///@}
  /// Whether the pixels come from OnGetVirtual rather than from the store (never in this build).
  bool IsVirtual() const { return fIsVirtual; }
  /// The list's file name (empty: the list has none).
  const std::string& Filename() const { return fFilename; }

  /// Reports a change of an entry: fModified, OnChanged(-1), then the owner.
  void NotifyChanged() { Changed(); }

  TPWMultiBitmapChangeEvent OnChanged;      ///< after every change, with Index -1
  TPWMultiBitmapChangeEvent OnImageLoaded;  ///< an entry's image was loaded (not raised by the list itself)
  TPWMultiBitmapProgressEvent OnProgress;   ///< progress of a long operation (not raised by the list itself)
  TPWGetVirtualEvent OnGetVirtual;          ///< pixels of a virtual list's entry (not raised by the list itself)

protected:
  /// The entry idx to change, nullptr out of range: for the list itself and the strip that owns it.
  TPWImageInfo* EditImageInfo(int idx) const {
    return IsValidIndex(idx) ? fImageInfo[idx].get() : nullptr;
  }
  friend class TPWCustomMView;
  /// Sets Modified, raises OnChanged(-1), then tells the owner.
  void Changed();
  /// A new empty store "ILIST" with the list's disk choice and mapping budget.
  std::unique_ptr<TPWVirtualImageList> NewStore() const;

  /// State of the list, for derived lists.
  ///@{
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
  int fFirstChange = 0;  ///< see TakeFirstChange
  int fFirstChangeForPaint = 0;  ///< see TakeFirstChangeForPaint
  bool fIsVirtual = false;
  int fVirtualCount = 0;
  ///@}
};

/// The entry list the strip uses (TPWCustomMultiBitmap with its constructors).
class TPWMultiBitmap : public TPWCustomMultiBitmap {
public:
  using TPWCustomMultiBitmap::TPWCustomMultiBitmap;
};
