/// \file
/// TPWGlobalSettings: the process-wide settings object, created before the first library use
/// and read without locks. Each field starts at the value the library documents for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pw_bitmap.h"
#include "platform/pw_threadpool.h"

/// Base of parts owned by the settings object whose types live in higher subsystems (the
/// format registry, the file input's and the strip's settings), so the settings can free them
/// without knowing them.
class TPWSettingsPart {
public:
  virtual ~TPWSettingsPart() = default;
};

/// The process-wide settings every subsystem reads (PWGlobalSettings gives the one object).
///
/// Thread rules: fields are plain values read without locks from any thread, so a program sets
/// them before it starts threads that use the library (or while none runs). CoresCount may be
/// called from any thread.
class TPWGlobalSettings {
public:
  TPWGlobalSettings(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings& operator=(const TPWGlobalSettings&) = delete;
  TPWGlobalSettings();
  ~TPWGlobalSettings();

  // ---- bitmap storage ----
  int64_t DefMinFileSize = -1;      ///< bytes above which a bitmap goes to disk; <0: from RAM size
  bool AutoLocateOnDisk = true;      ///< large bitmaps may live in a temporary file
  bool AutoFragmentBitmap = true;    ///< large bitmaps may be split into row fragments
  std::string TempPath;              ///< folder of temporary files; empty: the system's
  bool UseDefaultFileExists = false; ///< FileExistsStrict asks the platform's plain exists test
  int RedToGrayCoef = 21;            ///< percent weight of red in the gray conversion
  int GreenToGrayCoef = 71;          ///< percent weight of green in the gray conversion
  int BlueToGrayCoef = 8;            ///< percent weight of blue in the gray conversion
  bool UseCMYKProfile = true;        ///< CMYK to RGB through the built-in profile when usable

  // ---- resampling ----
  /// The filter that stands in for an unknown filter value, and for bilinear and bicubic on pixel
  /// formats without routines of their own.
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  int ImageProcMaxThreads = 4;          ///< bands of a threaded resampling pass, at most
  int ImageProcThreadsMinSize = 65536;  ///< pixels below which resampling stays on one thread
  int DefaultCoresCount = -1;  ///< computed on first use by CoresCount()
  /// The number of physical processor cores (1 when the system cannot tell), computed on the
  /// first call and kept in DefaultCoresCount; a value >= 0 set there is returned as it is.
  int CoresCount();
  /// Decode threads of a folder's thumbnails (TPWThumbnailPipeline): the folder and flash
  /// workers and `pixwell thumbs` decode this many files at once on the process's thread pool
  /// (at most its thread count). 1: every file on the worker's own thread, one after the other.
  /// Start value: the number of logical processors.
  int ThumbnailDecodeThreads = 1;
  /// The threads of the process's pool (decoders, resampling bands) run below the priority of
  /// the user-interface thread, which is never lowered: a window that loads a folder on every
  /// core still answers input at once. Read whenever the library hands the pool work
  /// (PWWorkPool).
  bool LowerPoolThreadPriority = true;

  // ---- canvas ----
  bool UseGDIPlus = true;  ///< the anti-aliasing canvas may use the smooth painter

  // ---- parts of the subsystems above ----
  /// The format registry; io/pw_registry.cpp creates it on the first lookup and it lives as
  /// long as this object.
  std::unique_ptr<TPWSettingsPart> FileFormats;
  /// The file input's settings (TPWIOSettings, io/pw_iosettings.h); made by PWIOSettings().
  std::unique_ptr<TPWSettingsPart> IO;
  /// The thumbnail strip's settings (TPWMViewSettings, mview/pw_mview_settings.h); made by
  /// PWMViewSettings().
  std::unique_ptr<TPWSettingsPart> MView;
};

/// The process's thread pool (TPWThreadPool::Global()) with the priority its threads should
/// have now (LowerPoolThreadPriority): the pool the library's own work runs on.
TPWThreadPool& PWWorkPool();

/// The one settings object; created on first call, thread-safe initialisation. It is never
/// destroyed, so threads still running at exit may read it.
TPWGlobalSettings& PWGlobalSettings();

/// The part of type T that a subsystem above keeps in Slot of the settings object: made with its
/// start values on the first call (thread-safe, once per type), never destroyed.
template <class T>
T& PWSettingsPart(std::unique_ptr<TPWSettingsPart> TPWGlobalSettings::*Slot) {
  static T* const part = [Slot] {
    auto owned = std::make_unique<T>();
    T* p = owned.get();
    PWGlobalSettings().*Slot = std::move(owned);
    return p;
  }();
  return *part;
}
