// The window at the limits of the process: no thread can be made for a worker, the strip's store
// reaches the file-size limit. Each case runs in a child process of its own (the limits would
// hold the rest of the suite), which a hang ends by an alarm instead of holding the suite.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/pw_form1.h"
#include "app_test_util.h"
#include "bitmap/pw_settings.h"
#include "common/pw_jpeg_fixtures.h"
#include "mview/pw_multibitmap.h"
#include "platform/pw_system.h"
#include "platform/no_room_for_a_thread.h"
#include "platform/temp_folder.h"

namespace {

// Ends the child: its folders go first (_exit runs no destructors).
[[noreturn]] void EndChild(int Code, std::initializer_list<const TempFolder*> Folders) {
  for (const TempFolder* f : Folders) {
    std::error_code ec;
    std::filesystem::remove_all(f->Path(), ec);
  }
  _exit(Code);
}

void WriteJpegs(const TempFolder& Dir, int Count, int W, int H) {
  for (int i = 0; i < Count; ++i) {
    pwtest::TJpegFixtureOptions o;
    o.Width = W;
    o.Height = H;
    o.Seed = static_cast<uint32_t>(i + 1);
    if (!pwtest::WriteJpegFile(Dir.Path() + "p" + std::to_string(i) + ".jpg", o)) _exit(90);
  }
}

// The window shown, its notice answered.
void OpenWindow(pwtest::TRecordedBoxes& Boxes) {
  Form1 = new TForm1(nullptr);
  Form1->Show();
  if (!pwtest::PumpUntil([&] { return Boxes.Count() >= 1; })) _exit(91);
  Boxes.Requests.clear();
}

bool Idle() {
  return Form1->RunningWorkers() == 0 && Form1->OpenFolder1->Enabled() &&
         Form1->FlashDisplay1->Enabled();
}

[[noreturn]] void WorkerWithoutAThreadChild() {
  alarm(30);
  TempFolder dir;
  WriteJpegs(dir, 1, 64, 48);
  pwtest::TRecordedBoxes boxes;
  OpenWindow(boxes);
  Form1->Folder1->SetText(dir.Path());
  int code = 10;
  // The commands are called directly rather than clicked, so that the limit holds for the
  // command alone.
  const std::pair<TButton*, void (TForm1::*)(TObject*)> commands[] = {
      {Form1->OpenFolder1, &TForm1::OpenFolder1Click},
      {Form1->FlashDisplay1, &TForm1::FlashDisplay1Click}};
  for (const auto& [b, command] : commands) {
    boxes.Requests.clear();
    Application()->ProcessMessages();
    {
      pwtest::TNoRoomForAThread noRoom;
      (Form1->*command)(b);
    }
    if (boxes.Count() != 1) EndChild(code + 1, {&dir});
    if ((boxes.Requests[0].Flags & MB_ICONMASK) != MB_ICONSTOP || boxes.Requests[0].Text.empty())
      EndChild(code + 2, {&dir});
    if (!b->Enabled() || Form1->RunningWorkers() != 0) EndChild(code + 3, {&dir});
    code += 10;
  }
  boxes.Requests.clear();
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  if (!pwtest::PumpUntil(Idle)) EndChild(31, {&dir});
  if (Form1->PixwellMView1->ImageCount() != 1 || boxes.Count() != 0) EndChild(32, {&dir});
  delete Form1;
  EndChild(TThread::RunningCount() == 0 ? 0 : 33, {&dir});
}

// The window repainted whole, now, as a click or an expose repaints it.
void RepaintWindow() {
  Form1->Invalidate();
  Form1->Update();
  Application()->ProcessMessages();
}

// The limit comes before the window first paints (the application object, as in a program,
// is there already): Qt's painting then finds no thread to start for its pool.
[[noreturn]] void NoThreadLeftChild() {
  alarm(60);
  TempFolder dir;
  WriteJpegs(dir, 1, 2400, 1800);
  if (!pwtest::NoMoreThreads()) EndChild(10, {&dir});
  pwtest::TRecordedBoxes boxes;
  OpenWindow(boxes);
  Form1->Folder1->SetText(dir.Path());
  // Both commands, whose workers cannot start, and a photo shown scaled in the large view; the
  // window repaints after each, as it does after a click.
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  RepaintWindow();
  Form1->FlashDisplay1Click(Form1->FlashDisplay1);
  RepaintWindow();
  if (boxes.Count() != 2 || !Idle()) EndChild(11, {&dir});
  if (!Form1->PixwellView1->IO()->LoadFromFile(dir.Path() + "p0.jpg", true)) EndChild(12, {&dir});
  Form1->PixwellView1->Fit(true, 0.0);
  Form1->PixwellView1->Update();
  RepaintWindow();
  delete Form1;
  EndChild(TThread::RunningCount() == 0 ? 0 : 13, {&dir});
}

[[noreturn]] void StoreFillingUpChild() {
  alarm(30);
  IgnoreWriteLimitSignals();
  TempFolder photos, temp;
  WriteJpegs(photos, 12, 640, 480);
  PWGlobalSettings().TempPath = temp.Path();
  pwtest::TRecordedBoxes boxes;
  OpenWindow(boxes);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit low = old;
  low.rlim_cur = 1536 * 1024;  // a few thumbnails of 391 x 293
  setrlimit(RLIMIT_FSIZE, &low);
  Form1->Folder1->SetText(photos.Path());
  Form1->OpenFolder1Click(Form1->OpenFolder1);
  if (!pwtest::PumpUntil(Idle)) EndChild(10, {&photos, &temp});
  setrlimit(RLIMIT_FSIZE, &old);
  if (boxes.Count() != 1) EndChild(11, {&photos, &temp});
  const TMessageBoxRequest& r = boxes.Requests[0];
  if (r.Flags != (MB_ICONWARNING | MB_OK) || r.Text.find("cannot be stored") == std::string::npos ||
      r.Text.find(std::strerror(EFBIG)) == std::string::npos)
    EndChild(12, {&photos, &temp});
  TPixwellMView* strip = Form1->PixwellMView1;
  const int n = strip->ImageCount();
  if (n <= 0 || n >= 12) EndChild(13, {&photos, &temp});
  for (int i = 0; i < n; ++i)
    if (!strip->PWMBitmap()->HasPixels(i)) EndChild(14, {&photos, &temp});
  if (Form1->StatusBar1->Panel(2).Text != "Selected: 0") EndChild(15, {&photos, &temp});
  delete Form1;
  EndChild(0, {&photos, &temp});
}

[[noreturn]] void SignalsChild() {
  IgnoreWriteLimitSignals();
  TempFolder dir;
  const std::string name = dir.Path() + "big";
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) EndChild(10, {&dir});
  rlimit low{};
  getrlimit(RLIMIT_FSIZE, &low);
  low.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &low);
  static char block[8192];
  errno = 0;
  const ssize_t wrote = write(fileno(f), block, sizeof block);
  const ssize_t again = write(fileno(f), block, sizeof block);
  const int sizeError = errno;
  std::fclose(f);
  if (wrote != 4096 || again != -1 || sizeError != EFBIG) EndChild(11, {&dir});

  int fds[2];
  if (pipe(fds) != 0) EndChild(12, {&dir});
  close(fds[0]);
  errno = 0;
  if (write(fds[1], block, 1) != -1 || errno != EPIPE) EndChild(13, {&dir});
  EndChild(0, {&dir});
}

}  // namespace

// Both commands with no room left for a thread's stack: each tells why in the exception box,
// gets its button back and lists no worker; afterwards the window loads and closes as ever.
TEST(FormLimits, AWorkerWithoutAThreadIsReportedAndTheWindowGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not combine with the sanitizers' shadow memory";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WorkerWithoutAThreadChild(), ::testing::ExitedWithCode(0), "");
#endif
}

// The store reaches the file-size limit part-way through the folder: the write fails (the
// process is not killed), one warning gives the reason, and the strip keeps the thumbnails it
// stored, each with its pixels, instead of going on with placeholders.
// With no thread left to start (here a process limit, which Qt's own threads meet too), the
// window still paints, both commands say that their worker cannot start, a photo shows in the
// large view and the window closes: Qt's painting never waits for a thread of its pool that
// could not start, since the pool got and kept its threads when the program began.
TEST(FormLimits, WithNoThreadLeftTheWindowPaintsAndCloses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(NoThreadLeftChild(), ::testing::ExitedWithCode(0), "");
}

TEST(FormLimits, AStoreFillingUpMidLoadIsToldOnceAndKeepsWhatItStored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StoreFillingUpChild(), ::testing::ExitedWithCode(0), "");
}

// What the programs set up first: a write beyond the file-size limit and a write into a pipe
// without reader fail with their error instead of ending the process.
TEST(ProgramSignals, WritesBeyondTheSizeLimitOrIntoAClosedPipeFailWithTheirError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SignalsChild(), ::testing::ExitedWithCode(0), "");
}
