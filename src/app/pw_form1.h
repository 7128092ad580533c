// TForm1, the window of "Threaded Thumbnail Creation": a large image view, the thumbnail strip
// along the bottom, a folder edit box with its picker, the "Open Folder" and "Flash Display"
// commands and a six-panel status bar. The workers reach the controls through Form1.
#pragma once

#include <set>
#include <string>

#include "mview/pw_mview.h"
#include "platform/pw_controls.h"
#include "platform/pw_controls_std.h"
#include "view/pw_pixwellview.h"

class TThread;
class TFolderLoadingThread;
class TFlashLoadingThread;

// The window's private notice message (WM_USER + 300).
constexpr int WM_USER = 0x0400;
constexpr int WM_SHOWNOTICE = WM_USER + 300;

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* AOwner);
  // Stops and awaits the workers that still run, then frees the controls.
  ~TForm1() override;

  // Controls, owned by the form.
  TPixwellMView* PixwellMView1 = nullptr;
  TButton* OpenFolder1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TButton* FlashDisplay1 = nullptr;
  TPixwellView* PixwellView1 = nullptr;
  TEdit* Folder1 = nullptr;
  TButton* Button1 = nullptr;

  // The folder that the last started worker is to read.
  std::string AFolder;

  // --- handlers ---
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void WMShowNotice();
  void Button1Click(TObject* Sender);
  void OpenFolder1Click(TObject* Sender);
  void FlashDisplay1Click(TObject* Sender);
  void LoadingThreadTerminate(TObject* Sender);
  void PixwellMView1ImageSelect(TObject* Sender, int idx);

  // Runs "Open Folder" once the notice box has been closed (the --open command line).
  void SetOpenAfterNotice(bool Value) { fOpenAfterNotice = Value; }
  // The window began to close: steps of workers do nothing from now on.
  bool Closing() const { return fClosing; }
  // Tells every running worker to stop and waits for all of them to end.
  void StopWorkers();
  // Workers started and not yet ended.
  int RunningWorkers() const { return static_cast<int>(fWorkers.size()); }

  void WMMessage(int Msg, intptr_t WParam, intptr_t LParam) override;

private:
  void CreateControls();
  void ApplyStripSettings();
  // Steps 5 to 7 of the end handler: load name at full size into the view, fit it and fill the
  // status bar; Selected is panel 2's number.
  void ShowImageFile(const std::string& Name, int Selected);
  // Checks the folder box; shows the warning and returns false when it names no folder.
  bool FolderAccepted();
  // Lists and starts Worker; when no thread can be made for it, frees it, shows why and returns
  // false.
  bool StartWorker(TThread* Worker);
  // Tells the folder loads still running to stop and waits for their end, running the steps of
  // every worker meanwhile.
  void SupersedeFolderLoads();
  // The folder loads still filling the strip: started, not ended and not superseded.
  std::set<TThread*> FillingFolderLoads() const;

  TFolderLoadingThread* AFolderLoadingThread = nullptr;
  TFlashLoadingThread* AFlashLoadingThread = nullptr;
  std::set<TThread*> fWorkers;
  // Folder loads stopped for a newer one: their end shows nothing.
  std::set<TThread*> fSuperseded;
  bool fClosing = false;
  bool fOpenAfterNotice = false;
};

// The window, once created by the program entry (nullptr before and after).
extern TForm1* Form1;

// The notice text and caption the window shows once after it appears.
extern const char* const kNoticeCaption;
std::string NoticeText();

// Draws the program's icon (a film strip with a picture above it) into Icon at Size x Size.
void DrawApplicationIcon(TBitmap* Icon, int Size);
