// The input part of the thumbnail strip: what the mouse and the keyboard may do, and the state
// of a press, a drag, hover tracking and the caption editor's wait. Only the strip's own sources
// include it (not installed).
#pragma once

#include "mview/pw_mview.h"

struct TPWMViewInput {
  TPWMMouseInteract fMouseInteract = mmiSelect;
  TPWMKeyInteract fKeyInteract = mkiMoveSelected | mkiMiscellaneous;
  bool fReadOnly = false;
  bool fShowThumbnailHint = false;
  bool fMDown = false;
  bool fDoubleClicking = false;
  int fPrevSelectedImage = -1;
  int fHSX1 = 0, fHSY1 = 0;
  int fHSVX1 = 0, fHSVY1 = 0;
  int fHSIdx = -1;
  int fLHSIdx = -1;
  bool fHSIdxSelected = false;
  int fSelectIdxOnMouseUp = -1;
  int fLastRegionIdx = -1;
  int fLastMouseMoveX = 0, fLastMouseMoveY = 0;
  // The pointer left the 10-pixel square around the hover reference: every move counts.
  bool fHoverFollowing = false;
  // Entry whose caption editor waits for the double-click time (private messages).
  int fCaptionEditIdx = -1;
};
