/// \file
/// The standard controls a window is built from: push button, one-line edit box and a status bar
/// with fixed-width panels. Like every control they exist without a window and get the platform's
/// native widget when they are placed on a parent that has a window.
///
/// Thread rules (as for every control): a control without a window may be used on any thread, one
/// thread at a time; once it has a window it belongs to the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_controls.h"

/// A push button (75 x 25 pixels, a tab stop) that shows Caption and runs OnClick when pressed.
/// An exception raised by OnClick on a press goes to ApplicationHandleException.
class TButton : public TWinControl {
public:
  /// Creates the button, owned (and freed) by AOwner when not null.
  explicit TButton(TComponent* AOwner);
  /// Destroys the button and its window.
  ~TButton() override;
  /// The text on the button.
  ///@{
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& Value);
  ///@}
  /// What a click does: OnClick (also when called from code).
  virtual void Click();

protected:
  /// Creates the native push button over the whole client area.
  void CreateWnd() override;
  /// Shows Hint as the button's tooltip while ShowHint is set.
  void HintChanged() override;

private:
  std::string fCaption;
};

/// A one-line edit box (121 x 23 pixels, a tab stop, window colour). It keeps its text itself,
/// so Text is valid with or without a window.
class TEdit : public TWinControl {
public:
  /// Creates the edit box, owned (and freed) by AOwner when not null.
  explicit TEdit(TComponent* AOwner);
  /// Destroys the edit box and its window.
  ~TEdit() override;
  /// The text in the box (kept by the control; the window shows it). Setting a different text
  /// runs OnChange; setting the same text does nothing.
  ///@{
  const std::string& Text() const { return fText; }
  void SetText(const std::string& Value);
  ///@}
  /// The grey hint shown while the box is empty.
  ///@{
  const std::string& TextHint() const { return fTextHint; }
  void SetTextHint(const std::string& Value);
  ///@}
  /// Runs after Text changed, whether typed or set from code, with the box as Sender.
  TNotifyEvent OnChange;

  /// The window reports typed text here: a text that differs from Text becomes Text and runs
  /// OnChange. Ignored while SetText itself updates the window.
  void TextEdited(const std::string& Value);

protected:
  /// Creates the native line edit over the whole client area, showing Text and TextHint.
  void CreateWnd() override;
  /// Shows Hint as the box's tooltip while ShowHint is set.
  void HintChanged() override;

private:
  std::string fText;
  std::string fTextHint;
  bool fSettingText = false;
};

/// One panel of a TStatusBar.
struct TStatusPanel {
  int Width = 50;  ///< width in pixels (a negative width shows as 0)
  std::string Text;  ///< the text shown in the panel, as plain text
};

/// A status bar (19 pixels high, aligned to the bottom of its parent) with panels side by side
/// from its left edge, each at its own width; what lies beyond the bar's right edge is cut off.
class TStatusBar : public TWinControl {
public:
  /// Creates the status bar, owned (and freed) by AOwner when not null.
  explicit TStatusBar(TComponent* AOwner);
  /// Destroys the status bar and its window.
  ~TStatusBar() override;
  /// The number of panels.
  int PanelCount() const { return static_cast<int>(fPanels.size()); }
  /// Adds a panel of the given width; returns its index.
  int AddPanel(int Width);
  /// The panel at Index (0-based); raises std::out_of_range for an index outside the panels.
  const TStatusPanel& Panel(int Index) const { return fPanels.at(Index); }
  /// Sets the text of panel Index; raises std::out_of_range for an index outside the panels.
  void SetPanelText(int Index, const std::string& Text);
  /// Sets the width of panel Index in pixels; raises std::out_of_range for an index outside the
  /// panels.
  void SetPanelWidth(int Index, int Width);
  /// Scales the panels' widths with the bar (a form's scaling to its DPI).
  void ChangeScale(int M, int D) override;

protected:
  /// Creates the panels' native labels in the client area.
  void CreateWnd() override;
  /// Runs OnResize, then lays the panels out again at the new client height.
  void Resize() override;

private:
  void ApplyPanels();
  std::vector<TStatusPanel> fPanels;
};
