// The demo window: its controls, commands, end-of-thread handler and thumbnail click.
#include "app/pw_form1.h"

#include "text/pw_helpers.h"
#include "app/pw_workers.h"
#include "mview/pw_virtualimagelist.h"
#include "platform/pw_debuglog.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_system.h"
#include "platform/pw_thread.h"

TForm1* Form1 = nullptr;

const char* const kNoticeCaption = "EXIF Image Problem Work-a-round";

std::string NoticeText() {
  static const char* const first =
      "This demo shows how to create thumbnails and add the thumbnails to PixwellMView in a "
      "thread.  If some of a cameras EXIF thumbnails are corrupt or not saved correctly when the "
      "camera saves the image to is memory card the images can have black borders or even parts "
      "of the exif thumbnail may not be created well at all.  In this case, this is one way to "
      "work around the exif problem by creating thumbnails in a thread which are added to "
      "PixwellMView.  The alternative is to just load the full image into PixwellMView and let "
      "PixwellMView create the thumbnail by itself from the full image rather than by using the "
      "EXIF image.";
  static const char* const second =
      " The demo also shows how to flash (quickly} display all files in a folder.";
  return std::string(first) + "\n\r\n\r" + second;
}

namespace {

const char* const kFolderMissing = "The folder does not exist.  Select a folder and try again.";
constexpr int kPanelWidths[] = {250, 200, 100, 125, 125, 50};

TButton* MakeButton(TForm1* Form, int L, int T, int W, int H, const char* Caption,
                    const char* Hint) {
  auto* b = new TButton(Form);
  b->SetBounds(L, T, W, H);
  b->SetCaption(Caption);
  b->SetHint(Hint);
  b->SetShowHint(true);
  b->SetParent(Form);
  return b;
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  SetName("Form1");
  SetCaption("Threaded Thumbnail Creation");
  SetColor(clBtnFace);
  Font()->SetName("Segoe UI");
  Font()->SetHeight(-12);
  FontChanged();
  SetPosition(poScreenCenter);
  SetClientWidth(690);
  SetClientHeight(504);
  CreateControls();
  TBitmap icon;
  DrawApplicationIcon(&icon, 64);
  SetIcon(&icon);
  OnShow = [this](TObject* s) { FormShow(s); };
  // Closing stops the workers: none of their steps may touch the controls from then on.
  OnClose = [this](TObject*, TCloseAction&) { StopWorkers(); };
  FormCreate(this);
}

TForm1::~TForm1() {
  Destroying();
  StopWorkers();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
  // The status bar is placed first so that it takes the bottom edge and the strip sits above it.
  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetBounds(0, 485, 690, 19);
  StatusBar1->SetAlign(alBottom);
  for (int w : kPanelWidths) StatusBar1->AddPanel(w);
  StatusBar1->SetParent(this);

  PixwellMView1 = new TPixwellMView(this);
  PixwellMView1->SetBounds(0, 342, 690, 143);
  PixwellMView1->SetAlign(alBottom);
  ApplyStripSettings();
  // A folder load appends a thumbnail per file, often many per frame: the strip is painted at
  // most once a frame instead of once per append, which would leave the window the pace setter.
  PixwellMView1->SetPaintInterval(16);
  PixwellMView1->OnImageSelect = [this](TObject* s, int idx) {
    RunGuarded([&] { PixwellMView1ImageSelect(s, idx); });
  };
  PixwellMView1->SetParent(this);

  OpenFolder1 = MakeButton(this, 8, 4, 121, 33, "Open Folder",
                           "Load images into PixwellMview from a thread");
  OpenFolder1->OnClick = [this](TObject* s) { OpenFolder1Click(s); };
  FlashDisplay1 = MakeButton(this, 135, 4, 121, 33, "Flash Display",
                             "Flash load all images in a folder");
  FlashDisplay1->OnClick = [this](TObject* s) { FlashDisplay1Click(s); };

  PixwellView1 = new TPixwellView(this);
  PixwellView1->SetBounds(8, 43, 676, 293);
  PixwellView1->SetAnchors(akLeft | akTop | akRight | akBottom);
  PixwellView1->SetLegacyBitmap(true);
  PixwellView1->SetBackground(clWindow);
  PixwellView1->SetParent(this);

  Folder1 = new TEdit(this);
  Folder1->SetBounds(262, 8, 385, 23);
  Folder1->SetTextHint("Select a folder");
  Folder1->SetParent(this);

  Button1 = MakeButton(this, 653, 5, 31, 33, "...", "Select a folder");
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };

  int order = 0;
  for (TWinControl* c : std::initializer_list<TWinControl*>{PixwellMView1, OpenFolder1, FlashDisplay1,
                                                          PixwellView1, Folder1, Button1})
    c->SetTabOrder(order++);
}

// The strip's stored settings (the creation handler's styling then sets its colours).
void TForm1::ApplyStripSettings() {
  TPixwellMView* v = PixwellMView1;
  v->SetStoreType(pwtNormal);
  v->SetTextMargin(0);
  v->SetThumbnailsBackground(clBtnFace);
  v->SetThumbnailsBackgroundSelected(clBtnFace);
  v->SetThumbnailsBorderWidth(0);
  v->SetMultiSelectionOptions(0);
  v->SetDefaultTopText(pwdtNone);
  v->SetDefaultBottomText(pwdtNone);
  v->SetDefaultInfoText(pwdtNone);
  v->SetThumbnailDisplayFilter(rfNone);
  v->SetBackground(clBtnFace);
  v->SetGridWidth(0);
}

void TForm1::FormCreate(TObject* Sender) {
  PixwellView1->Gestures()->Pan.SetEnabled(true);
  PixwellView1->Gestures()->Zoom.SetEnabled(true);
  PixwellMView1->SetShowText(false);
  PixwellMView1->SetModernStyling(false, 0, 0, true, false);
  PixwellMView1->SetShowText(true);
}

void TForm1::FormShow(TObject* Sender) { PostMessage(WM_SHOWNOTICE, 0, 0); }

void TForm1::WMMessage(int Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == WM_SHOWNOTICE) {
    RunGuarded([this] { WMShowNotice(); });
    return;
  }
  TForm::WMMessage(Msg, WParam, LParam);
}

void TForm1::WMShowNotice() {
  MessageBox(nullptr, NoticeText(), kNoticeCaption, MB_ICONINFORMATION | MB_OK);
  if (fOpenAfterNotice && !fClosing) {
    fOpenAfterNotice = false;
    OpenFolder1Click(OpenFolder1);
  }
}

void TForm1::Button1Click(TObject* Sender) {
  std::string folder;
  SelectFolder("", folder);
  if (DirectoryExists(folder)) Folder1->SetText(folder);
}

bool TForm1::FolderAccepted() {
  if (DirectoryExists(Folder1->Text())) return true;
  MessageBox(nullptr, kFolderMissing, "Warning", MB_ICONWARNING | MB_OK);
  return false;
}

bool TForm1::StartWorker(TThread* Worker) {
  Worker->OnTerminate = [this](TObject* s) { LoadingThreadTerminate(s); };
  try {
    Worker->Start();
  } catch (const std::exception& e) {
    // No thread runs it, so no end will come: it is freed here, and the failure is told as a
    // worker's fatal exception is.
    Worker->Free();
    ApplicationShowException(e);
    return false;
  }
  // Listed only now: StopWorkers waits for every listed worker to end.
  fWorkers.insert(Worker);
  return true;
}

std::set<TThread*> TForm1::FillingFolderLoads() const {
  std::set<TThread*> running;
  for (TThread* t : fWorkers)
    if (dynamic_cast<TFolderLoadingThread*>(t) && !fSuperseded.count(t)) running.insert(t);
  return running;
}

void TForm1::SupersedeFolderLoads() {
  const std::set<TThread*> running = FillingFolderLoads();
  for (TThread* t : running) {
    fSuperseded.insert(t);
    t->Terminate();
  }
  // The steps and end calls of every worker run meanwhile, so the superseded ones can finish
  // their current file and end.
  auto anyRunning = [&] {
    for (TThread* t : running)
      if (fWorkers.count(t)) return true;
    return false;
  };
  while (anyRunning()) TThread::CheckSynchronize(10);
}

void TForm1::OpenFolder1Click(TObject* Sender) {
  if (fClosing || !FolderAccepted()) return;
  // One folder at a time in the strip: a load still running (its button came back when another
  // worker ended) stops after its current file and is awaited before the new one starts.
  SupersedeFolderLoads();
  if (fClosing) return;  // a box shown while waiting let the window close
  const std::string folder = Folder1->Text();
  PixwellView1->Clear();
  if (!DirectoryExists(folder)) return;
  OpenFolder1->SetEnabled(false);
  AFolder = folder;
  AFolderLoadingThread = new TFolderLoadingThread(true);
  AFolderLoadingThread->SetFolder(AFolder);
  if (!StartWorker(AFolderLoadingThread)) {
    AFolderLoadingThread = nullptr;
    OpenFolder1->SetEnabled(true);
  }
}

void TForm1::FlashDisplay1Click(TObject* Sender) {
  if (fClosing || !FolderAccepted()) return;
  const std::string folder = Folder1->Text();
  PixwellView1->Clear();
  // A folder load still filling the strip keeps what it made: emptying the strip under it would
  // drop those thumbnails without a word, and the load goes on appending the rest. (Waiting for
  // that load instead would hold the window for the rest of the folder.)
  if (FillingFolderLoads().empty()) PixwellMView1->Clear();
  if (!DirectoryExists(folder)) return;
  FlashDisplay1->SetEnabled(false);
  AFolder = folder;
  AFlashLoadingThread = new TFlashLoadingThread(true);
  AFlashLoadingThread->SetFolder(AFolder);
  if (!StartWorker(AFlashLoadingThread)) {
    AFlashLoadingThread = nullptr;
    FlashDisplay1->SetEnabled(true);
  }
}

void TForm1::LoadingThreadTerminate(TObject* Sender) {
  auto* thread = dynamic_cast<TThread*>(Sender);
  fWorkers.erase(thread);
  const bool superseded = fSuperseded.erase(thread) > 0;
  if (fClosing) return;
  PW_ASSERT(thread != nullptr);
  if (std::exception_ptr e = thread->FatalException()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      ApplicationShowException(ex);
    } catch (...) {
      MessageBox(nullptr, ExceptionClassNameOf(e), Application()->Title(), MB_OK);
    }
  }
  if (auto* folder = dynamic_cast<TFolderLoadingThread*>(thread);
      folder && !folder->StoreFailure().empty())
    MessageBox(nullptr, folder->StoreFailure(), "Warning", MB_ICONWARNING | MB_OK);
  if (auto* worker = dynamic_cast<TFolderWorker*>(thread); worker && !worker->ListFailure().empty())
    MessageBox(nullptr, worker->ListFailure(), "Warning", MB_ICONWARNING | MB_OK);
  // The load that replaced this one shows its own folder and gives the buttons back when it
  // ends; showing this folder's first file now would name a folder the strip no longer holds.
  if (superseded) return;
  // The folder is in: the strip's store gives back the room it kept for more thumbnails, so
  // its file is no larger than the thumbnails it holds.
  if (dynamic_cast<TFolderLoadingThread*>(thread))
    PixwellMView1->PWMBitmap()->ImageList()->ReleaseUnusedEnd();
  PixwellMView1->SetSelectedImage(0);
  ShowImageFile(PixwellMView1->ImageFileName(0), PixwellMView1->SelectedImage());
  OpenFolder1->SetEnabled(true);
  FlashDisplay1->SetEnabled(true);
}

void TForm1::PixwellMView1ImageSelect(TObject* Sender, int idx) {
  ShowImageFile(PixwellMView1->ImageFileName(idx), idx + 1);
}

void TForm1::ShowImageFile(const std::string& Name, int Selected) {
  // A file that cannot be opened any more (removed, unreadable, replaced by a folder, its folder
  // renamed) raises; it is a failed load like any other, and the window goes on with what the
  // load left.
  try {
    PixwellView1->IO()->LoadFromFile(Name, true);
  } catch (...) {
    PWCaughtReason("TForm1");  // a failed open or read is also the view's IO's LastError
  }
  PixwellView1->Fit(true, 0.0);
  PixwellView1->Update();
  TCanvas* c = Canvas();
  const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(Name));
  StatusBar1->SetPanelText(0, FitTextToWidth(true, folder, c, StatusBar1->Panel(0).Width - 20));
  StatusBar1->SetPanelText(
      1, FitTextToWidth(false, ExtractFileName(Name), c, StatusBar1->Panel(1).Width - 20));
  StatusBar1->SetPanelText(2, "Selected: " + std::to_string(Selected));
  TIOParams* p = PixwellView1->IO()->Params();
  StatusBar1->SetPanelText(3, "Width: " + IntToStrWithSeparators(p->Width()));
  StatusBar1->SetPanelText(4, "Height: " + IntToStrWithSeparators(p->Height()));
}

void TForm1::StopWorkers() {
  fClosing = true;
  for (TThread* t : fWorkers) t->Terminate();
  // The workers' last steps and their end calls run here; the steps do nothing now.
  while (!fWorkers.empty()) TThread::CheckSynchronize(10);
}

// ---------------------------------------------------------------------------------------------
// The program's icon
// ---------------------------------------------------------------------------------------------

void DrawApplicationIcon(TBitmap* Icon, int Size) {
  Icon->SetPixelFormat(pf24bit);
  Icon->SetSize(Size, Size);
  TCanvas* c = Icon->Canvas();
  const int s = Size;
  auto fill = [&](TColor col, int l, int t, int r, int b) {
    c->Brush()->SetColor(col);
    c->Pen()->SetColor(col);
    c->Rectangle(l, t, r, b);
  };
  fill(RGBToColor(0x2B, 0x3A, 0x55), 0, 0, s, s);                         // frame
  fill(RGBToColor(0x8E, 0xC5, 0xF0), s / 8, s / 8, s - s / 8, s * 5 / 8);  // sky
  c->Brush()->SetColor(RGBToColor(0x4C, 0xA3, 0x4F));                      // hill
  c->Pen()->SetColor(RGBToColor(0x4C, 0xA3, 0x4F));
  c->Polygon({Point(s / 8, s * 5 / 8), Point(s * 3 / 8, s * 3 / 8), Point(s * 5 / 8, s * 5 / 8)});
  c->Polygon({Point(s * 3 / 8, s * 5 / 8), Point(s * 5 / 8, s * 5 / 16),
              Point(s - s / 8, s * 5 / 8)});
  c->Brush()->SetColor(RGBToColor(0xFF, 0xD5, 0x4F));  // sun
  c->Pen()->SetColor(RGBToColor(0xFF, 0xD5, 0x4F));
  c->Ellipse(s * 5 / 8, s * 3 / 16, s * 13 / 16, s * 3 / 8);
  for (int i = 0; i < 3; ++i) {  // the strip of three thumbnails
    const int l = s / 8 + i * (s * 3 / 4) / 3;
    fill(clWhite, l + 1, s * 11 / 16, l + (s * 3 / 4) / 3 - 1, s - s / 8);
  }
}
