// The standard controls a window is built from: push button, one-line edit box and a status bar
// with fixed-width panels. Like every control they exist without a window and get the platform's
// native widget when they are placed on a parent that has a window.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_controls.h"

class TButton : public TWinControl {
public:
  explicit TButton(TComponent* AOwner);
  ~TButton() override;
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& Value);
  // What a click does: OnClick (also when called from code).
  virtual void Click();

protected:
  void CreateWnd() override;
  void HintChanged() override;

private:
  std::string fCaption;
};

class TEdit : public TWinControl {
public:
  explicit TEdit(TComponent* AOwner);
  ~TEdit() override;
  // The text in the box (kept by the control; the window shows it).
  const std::string& Text() const { return fText; }
  void SetText(const std::string& Value);
  // The grey hint shown while the box is empty.
  const std::string& TextHint() const { return fTextHint; }
  void SetTextHint(const std::string& Value);
  TNotifyEvent OnChange;

  // The window reports typed text here.
  void TextEdited(const std::string& Value);

protected:
  void CreateWnd() override;
  void HintChanged() override;

private:
  std::string fText;
  std::string fTextHint;
  bool fSettingText = false;
};

struct TStatusPanel {
  int Width = 50;
  std::string Text;
};

class TStatusBar : public TWinControl {
public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  int PanelCount() const { return static_cast<int>(fPanels.size()); }
  // Adds a panel of the given width; returns its index.
  int AddPanel(int Width);
  const TStatusPanel& Panel(int Index) const { return fPanels.at(Index); }
  void SetPanelText(int Index, const std::string& Text);
  void SetPanelWidth(int Index, int Width);

protected:
  void CreateWnd() override;
  void Resize() override;

private:
  void ApplyPanels();
  std::vector<TStatusPanel> fPanels;
};
