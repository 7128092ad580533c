// What each private part of the thumbnail strip may reach of its strip: the sibling parts and
// the few pieces of the strip's own state that its public properties do not give. The parts
// are no friends of the strip; this list is the whole of their private access, so a new need
// shows up here. Only the strip's own sources include it (not installed).
#pragma once

#include <memory>
#include <utility>

#include "mview/pw_mview.h"

// The base of the strip's parts: the strip they belong to and what they may reach of it.
class TPWMViewPart {
public:
  TPWMViewPart(const TPWMViewPart&) = delete;
  TPWMViewPart& operator=(const TPWMViewPart&) = delete;

protected:
  /// A part of View.
  explicit TPWMViewPart(TPWCustomMView* View) : q(View) {}
  ~TPWMViewPart() = default;

  TPWCustomMView* q;  ///< the strip this part belongs to

  /// The sibling parts.
  ///@{
  TPWMViewLayout& Layout() const { return *q->fLayout; }
  TPWMViewPaint& Painting() const { return *q->fPaint; }
  TPWMViewSelection& Selection() const { return *q->fSel; }
  TPWMViewLoader& Loader() const { return *q->fLoader; }
  ///@}
  /// The entry idx to change (nullptr out of range); the painting notes the change.
  TPWImageInfo* Entry(int idx) const { return q->Entry(idx); }
  /// Whether the strip is being destroyed (no events, no paints).
  bool Destroying() const { return q->fDestroying; }
  /// Whether the strip steps through its entries by itself (a mouse press does not select).
  bool Playing() const { return q->fPlaying; }
  /// Marks what happens next as the user's action, or ends it.
  void SetUserAction(bool Value) const { q->fUserAction = Value; }
  /// The layout pass counts the entries it shows (FilteredCount).
  void SetFilteredCount(int Value) const { q->fFilteredCount = Value; }
  /// The painting owns the back buffer's shape; the strip keeps it.
  void SetBackBuffer(std::unique_ptr<TPWBitmap> Buffer) const {
    q->fBackBuffer = std::move(Buffer);
  }
  /// A load in the background failed: LastLoadError tells why.
  void SetLastLoadError(std::string Reason) const { q->fLastLoadError = std::move(Reason); }
  /// Opens the in-place caption editor for entry idx at caption row Pos.
  void ShowCaptionEditor(int idx, TPWMTextPos Pos) const { q->ShowCaptionEditor(idx, Pos); }
  /// The user action of a scroll command.
  using TUserActionScope = TPWCustomMView::TUserActionScope;
};
