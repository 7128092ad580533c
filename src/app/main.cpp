// pixwell-demo: the window of "Threaded Thumbnail Creation".
//
//   pixwell-demo [FOLDER]         FOLDER goes into the folder box
//   pixwell-demo --open FOLDER    and "Open Folder" runs once the notice box has been closed
#include <cstdio>
#include <cstring>
#include <string>

#include "app/pw_form1.h"
#include "platform/pw_controls.h"
#include "platform/pw_system.h"

static int Usage() {
  std::fprintf(stderr, "usage: pixwell-demo [FOLDER]\n       pixwell-demo --open FOLDER\n");
  return 2;
}

int main(int argc, char** argv) {
  // The strip's store beyond a file-size limit then fails with a reason the window shows.
  IgnoreWriteLimitSignals();
  std::string folder;
  bool open = false;
  if (argc == 2 && std::strcmp(argv[1], "--open") != 0 && argv[1][0] != '-') {
    folder = argv[1];
  } else if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    folder = argv[2];
    open = true;
  } else if (argc != 1) {
    return Usage();
  }

  Application()->Initialize();
  Application()->SetMainFormOnTaskbar(true);
  Application()->SetTitle("Threaded Thumbnail Creation");
  Form1 = new TForm1(nullptr);
  Application()->SetMainForm(Form1);
  Form1->Folder1->SetText(folder);
  Form1->SetOpenAfterNotice(open);
  Form1->Show();
  const int code = Application()->Run();
  // Freeing the window stops and awaits the workers and removes the strip's temporary files.
  delete Form1;
  return code;
}
