// The input part of the thumbnail strip: what the mouse and the keyboard may do, and the state
// of a press, a drag, hover tracking and the caption editor's wait. Only the strip's own sources
// include it (not installed).
#pragma once

#include <functional>

#include "mview/pw_mview.h"
#include "mview/pw_mview_part_internal.h"

// The strip's input: what mouse and keyboard may do, the state of a press or a drag, and the
// steps of the handlers.
class TPWMViewInput : private TPWMViewPart {
public:
  /// The part of View.
  explicit TPWMViewInput(TPWCustomMView* View) : TPWMViewPart(View) {}

  /// Runs Body as a user action and closes it with OnAfterEvent(Event), also on an exception.
  void UserInput(TPWAfterEvent Event, const std::function<void()>& Body);
  /// OnSelectionChanging's answer for NewIndex (true without a handler or while destroying).
  bool AllowSelectionChange(int NewIndex);
  /// Whether Pressed is the settings' shortcut Entry and OnKeyboardShortcut allows it.
  bool ShortcutMatches(TShortCut Pressed, int Entry);  // Entry: a TPWKeyboardShortcut
  /// The work of MouseDown.
  void PressInput(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// The selection of a press (or of a release with pwmoSelectOnMouseUp): Shift selects the
  /// range from the anchor.
  void SelectOnPress(TShiftState Shift, int X, int Y);
  /// The work of MouseUp.
  void ReleaseInput(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// The work of KeyDown; true when the key was used.
  bool KeyInput(uint16_t& Key, TShiftState Shift);
  /// A navigation key moving the selection (in single display mode: stepping the entries).
  bool NavigationKeyInput(uint16_t Key, TShiftState Shift);
  /// A navigation key scrolling the view.
  void ScrollKeyInput(uint16_t Key);
  /// Whether the hover highlight is in use (grid mode, a hover colour, painting not locked).
  bool HoverTrackingApplies() const;
  /// Follows the pointer with the hover highlight once it left the square around the reference.
  void TrackHover(int X, int Y);
  /// Keyboard navigation: the hover highlight waits until the mouse really moves again.
  void ResetHover();
  /// Scrolls the newly selected entry into view after a keyboard move in direction pos.
  void ScrollSelectedAfterSeek(TPWSeek pos);
  /// The caption row showing a file name, or -1.
  int EditableCaptionRow() const;
  /// Opens the caption editor for the selected entry idx (not when read-only or without an
  /// editable caption row).
  void OpenCaptionEditorFor(int idx);
  /// The input's private messages; true when Msg was one of them.
  bool InputMessage(int Msg, intptr_t WParam, intptr_t LParam);

private:
  // The view's input properties and handlers are defined beside this part (pw_mview_input.cpp)
  // and use these fields; the other parts never need them.
  friend class TPWCustomMView;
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
  bool fHSIdxSelected = false;
  int fSelectIdxOnMouseUp = -1;
  // The pointer left the 10-pixel square around the hover reference: every move counts.
  bool fHoverFollowing = false;
  // Entry whose caption editor waits for the double-click time (private messages).
  int fCaptionEditIdx = -1;
};
