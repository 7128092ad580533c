// Small fixtures shared by the bitmap suites.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_filebuffer.h"
#include "bitmap/pw_settings.h"
#include "platform/pw_system.h"

// Restores the storage settings a test changes.
struct TSettingsGuard {
  TPWGlobalSettings& s = PWGlobalSettings();
  int64_t defMin = s.DefMinFileSize;
  bool autoDisk = s.AutoLocateOnDisk, autoFrag = s.AutoFragmentBitmap;
  std::string tempPath = s.TempPath;
  bool defExists = s.UseDefaultFileExists, cmyk = s.UseCMYKProfile;
  int rc = s.RedToGrayCoef, gc = s.GreenToGrayCoef, bc = s.BlueToGrayCoef;
  ~TSettingsGuard() {
    s.DefMinFileSize = defMin;
    s.AutoLocateOnDisk = autoDisk;
    s.AutoFragmentBitmap = autoFrag;
    s.TempPath = tempPath;
    s.UseDefaultFileExists = defExists;
    s.UseCMYKProfile = cmyk;
    s.RedToGrayCoef = rc;
    s.GreenToGrayCoef = gc;
    s.BlueToGrayCoef = bc;
  }
};

// A stand-in for the file-input layer: parameters are a small counter object, and CMYK goes
// through a "profile" that paints every pixel blue 9, green 8, red 7 while Profile is set.
struct TFakeIOLink : IPWBitmapIOLink {
  struct TParams : TObject {
    int value = 0;
  };
  bool Profile = false;
  int Created = 0, Freed = 0;
  TIOParams* CreateParams(TPWBitmap*) override {
    ++Created;
    return reinterpret_cast<TIOParams*>(new TParams());
  }
  void FreeParams(TIOParams* p) override {
    ++Freed;
    delete reinterpret_cast<TParams*>(p);
  }
  void AssignParams(TIOParams* d, TIOParams* s) override {
    reinterpret_cast<TParams*>(d)->value = reinterpret_cast<TParams*>(s)->value;
  }
  bool CMYKToRGBRow(const TCMYK*, TRGB* d, int n) override {
    if (!Profile) return false;
    for (int i = 0; i < n; ++i) d[i] = TRGB{9, 8, 7};
    return true;
  }
  // The value of b's parameters (made through b's link on first use).
  static int& Value(TPWBitmap& b) { return reinterpret_cast<TParams*>(b.Params())->value; }
};

struct TBlockSourcesGuard {
  ~TBlockSourcesGuard() { PWResetBlockSources(); }
};

// A global block source that refuses requests above Limit bytes.
template <size_t Limit>
void* RefuseAbove(size_t Size) {
  return Size > Limit ? nullptr : PWDefaultBlockSources().GlobalAlloc(Size);
}

// A private folder, removed with everything in it at the end.
struct TTempDir {
  std::string path;
  TTempDir() {
    std::string t = GetTempFolder() + "pwbmtest-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~TTempDir() {
    for (const std::string& n : Entries()) ::unlink((path + "/" + n).c_str());
    ::rmdir(path.c_str());
  }
  const std::string& Path() const { return path; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }
};
