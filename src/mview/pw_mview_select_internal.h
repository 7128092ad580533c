// The selection part of the thumbnail strip: the selected entry and its lent bitmap, the
// multi-selection, the range anchor and the selection's look. Only the strip's own sources
// include it (not installed).
#pragma once

#include <vector>

#include "mview/pw_mview.h"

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
struct TPWMViewSelection {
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

  /// The part of View.
  explicit TPWMViewSelection(TPWCustomMView* View) : q(View) {}
  TPWCustomMView* q;  ///< the strip this part belongs to

  /// OnSelectionChanged, except while destroying.
  void NotifySelectionChanged();
  /// Gives the lent bitmap of the selected entry back to the store (written back with Save).
  void ReleaseSelectedBitmap(bool Save);
  /// The scroll command of one axis (a user action); true when the view moved.
  bool DoScroll(TScrollBarKind Kind, TPWScrollCommand Command, int Pos);
};
