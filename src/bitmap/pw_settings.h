// TPWGlobalSettings: the process-wide settings object, created before the first library use
// and read without locks. Each field starts at the value the library documents for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"

class TIOParamDefaults;  // io/pw_ioparams.h

class TPWGlobalSettings {
public:
  TPWGlobalSettings();
  ~TPWGlobalSettings();

  // ---- bitmap storage ----
  int64_t DefMinFileSize = -1;
  bool AutoLocateOnDisk = true;
  bool AutoFragmentBitmap = true;
  std::string TempPath;
  bool UseDefaultFileExists = false;
  int RedToGrayCoef = 21;
  int GreenToGrayCoef = 71;
  int BlueToGrayCoef = 8;
  bool UseCMYKProfile = true;

  // ---- resampling ----
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  int ImageProcMaxThreads = 4;
  int ImageProcThreadsMinSize = 65536;
  int DefaultCoresCount = -1;  // computed on first use by CoresCount()
  int CoresCount();

  // ---- canvas ----
  bool UseGDIPlus = true;

  // ---- I/O ----
  int DefaultDpiX = 300;
  int DefaultDpiY = 300;
  int ThumbnailSize = 250;
  bool EnableCMS = false;
  // (the foundation work adds the rest: IOParamDefaults, WICFileTypes, engines, ...)

  // ---- views ----
  // (AutoScale, ProcessingDelayInterval, KeyboardShortcuts, UseEXIFDateTime, ...)
};

// The one settings object; created on first call, thread-safe initialisation.
TPWGlobalSettings& PWGlobalSettings();
