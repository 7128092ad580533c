// The selection part of the thumbnail strip: the selected entry and its lent bitmap, the
// multi-selection, the range anchor and the selection's look. Only the strip's own sources
// include it (not installed).
#pragma once

#include <algorithm>
#include <vector>

#include "mview/pw_mview.h"
#include "mview/pw_mview_part_internal.h"

/// Selections the view makes by itself are not user actions, even inside an input handler.
class TPWMViewNoUserActionScope {
public:
  /// Ends the user action of View for the scope's lifetime.
  explicit TPWMViewNoUserActionScope(TPWCustomMView* View)
      : fView(View), fSaved(View->fUserAction) {
    View->fUserAction = false;
  }
  /// Restores the user action as it was.
  ~TPWMViewNoUserActionScope() { fView->fUserAction = fSaved; }
  TPWMViewNoUserActionScope(const TPWMViewNoUserActionScope&) = delete;
  TPWMViewNoUserActionScope& operator=(const TPWMViewNoUserActionScope&) = delete;

private:
  TPWCustomMView* fView;
  bool fSaved;
};

// The strip's selection: the selected entry, the multi-selection, the anchor and their look.
class TPWMViewSelection : private TPWMViewPart {
public:
  /// The part of View.
  explicit TPWMViewSelection(TPWCustomMView* View) : TPWMViewPart(View) {}

  /// The selected entry (-1: none).
  int Selected() const { return fSelectedImage; }
  /// Whether idx is the selected entry or one of the multi-selection.
  bool IsSelected(int idx) const {
    return idx == fSelectedImage ||
           std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) !=
               fMultiSelectedImages.end();
  }
  /// The multi-selection in the order it was made.
  const std::vector<int>& MultiSelected() const { return fMultiSelectedImages; }
  /// Empties the multi-selection and gives what it held.
  std::vector<int> TakeMultiSelected() {
    std::vector<int> taken = std::move(fMultiSelectedImages);
    fMultiSelectedImages.clear();
    return taken;
  }
  /// Forgets the selected entry and the multi-selection (the entries are going).
  void Forget() {
    fSelectedImage = -1;
    fMultiSelectedImages.clear();
  }
  /// An entry was inserted at idx: the selection keeps pointing at the entries it had.
  void ShiftForInsert(int idx) {
    if (fSelectedImage >= idx) ++fSelectedImage;
    for (int& m : fMultiSelectedImages)
      if (m >= idx) ++m;
  }
  /// The anchor of a Shift range (-1: the selected entry).
  int Anchor() const { return fShiftStartIdx; }
  void SetAnchor(int idx) { fShiftStartIdx = idx; }
  /// Whether a selection changed since the press began (ClearChanged).
  bool Changed() const { return fChangedSel; }
  void ClearChanged() { fChangedSel = false; }
  /// Whether a multi-selection is being made: selecting adds to it.
  bool MultiSelecting() const { return fMultiSelecting; }
  void SetMultiSelecting(bool Value) { fMultiSelecting = Value; }
  /// The multi-selection's settings.
  ///@{
  bool MultiSelectEnabled() const { return fEnableMultiSelect; }
  bool HasOption(TPWMultiSelectionOptions Option) const {
    return (fMultiSelectionOptions & Option) != 0;
  }
  ///@}
  /// The selection's behaviour: hit tests inside the thumbnail only, the selected entry kept
  /// in view, the selection drawn, hidden without focus.
  ///@{
  bool CheckThumbBounds() const { return fCheckThumbBoundsOnSelect; }
  bool KeepSelectedVisible() const { return fSelectedImageAlwaysVisible; }
  bool ShowsSelection() const { return fVisibleSelection; }
  bool HidesOnDefocus() const { return fHideSelectionOnDefocus; }
  ///@}
  /// The selected cell's frame.
  ///@{
  int BorderWidth() const { return fSelectionBorderWidth; }
  TColor BorderColor() const { return fThumbnailsSelectedBorderColor; }
  ///@}
  /// The selection's colours of the modern look, light or Dark.
  void SetModernLook(bool Dark) {
    fThumbnailsSelectedBorderColor = Dark ? TColor(0x3C3C3C) : TColor(0xCEA27D);
  }

  /// OnSelectionChanged, except while destroying.
  void NotifySelectionChanged();
  /// Gives the lent bitmap of the selected entry back to the store (written back with Save).
  void ReleaseSelectedBitmap(bool Save);
  /// The scroll command of one axis (a user action); true when the view moved.
  bool DoScroll(TScrollBarKind Kind, TPWScrollCommand Command, int Pos);

private:
  // The view's selection properties are defined beside this part (pw_mview_select.cpp) and set
  // these fields; everything else goes through the queries and commands above.
  friend class TPWCustomMView;
  int fSelectedImage = -1;
  TPWBitmap* fSelectedBitmap = nullptr;  ///< lent by the store
  int fShiftStartIdx = 0;
  bool fChangedSel = false;
  bool fMultiSelecting = false;
  bool fSelectingImages = false;
  std::vector<int> fMultiSelectedImages;
  bool fEnableMultiSelect = false;
  TPWMultiSelectionOptions fMultiSelectionOptions = 0;
  bool fCheckThumbBoundsOnSelect = false;
  bool fSelectedImageAlwaysVisible = true;
  bool fVisibleSelection = true;
  bool fHideSelectionOnDefocus = false;
  int fSelectionBorderWidth = 1;
  TColor fThumbnailsSelectedBorderColor = 13542013;
};

/// A selection step that adds to the multi-selection (when Multi) for the scope's lifetime.
class TPWMViewMultiSelectingScope {
public:
  /// Marks Sel as multi-selecting when Multi.
  TPWMViewMultiSelectingScope(TPWMViewSelection& Sel, bool Multi)
      : fSel(Sel), fSaved(Sel.MultiSelecting()) {
    if (Multi) Sel.SetMultiSelecting(true);
  }
  /// Restores the multi-selecting state as it was.
  ~TPWMViewMultiSelectingScope() { fSel.SetMultiSelecting(fSaved); }
  TPWMViewMultiSelectingScope(const TPWMViewMultiSelectingScope&) = delete;
  TPWMViewMultiSelectingScope& operator=(const TPWMViewMultiSelectingScope&) = delete;

private:
  TPWMViewSelection& fSel;
  bool fSaved;
};
