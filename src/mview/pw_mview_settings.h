/// \file
/// The thumbnail strip's process-wide settings: DPI scaling, the re-layout delay, EXIF dates and
/// the keyboard shortcuts. A part of the one settings object (PWGlobalSettings), read without
/// locks like the rest of it.
#pragma once

#include <array>
#include <cstdint>

#include "bitmap/pw_settings.h"
#include "platform/pw_types.h"

/// What the auto-scaling setting of the views does with the control's DPI: pwdsEnabled scales by
/// it, pwdsDisabled ignores it.
enum TPWAutoScale : uint8_t { pwdsDisabled = 0, pwdsEnabled = 1 };

/// Keyboard commands of the multi-image view, indexes of TPWMViewSettings::KeyboardShortcuts.
enum TPWKeyboardShortcut : uint8_t {
  pwksSelectAll,
  pwksZoomIn,
  pwksZoomOut,
  pwksResetZoom,
  pwksRename,
  pwksCount
};
/// One key per multi-image view command, indexed by TPWKeyboardShortcut.
using TPWKeyboardShortcuts = std::array<TShortCut, pwksCount>;

/// The strip's settings (PWMViewSettings gives the one object). Set them before the strips
/// that read them are made, as every process-wide setting.
class TPWMViewSettings : public TPWSettingsPart {
public:
  TPWAutoScale AutoScale = pwdsEnabled;  ///< scale cells and captions with the control's DPI
  int ProcessingDelayInterval = 500;     ///< ms; re-layout after a DPI change waits twice this
  bool UseEXIFDateTime = false;          ///< take an entry's creation date from EXIF when known
  /// The key of each multi-image view command, indexed by TPWKeyboardShortcut (0: none).
  TPWKeyboardShortcuts KeyboardShortcuts = {
      scCtrl | 'A',   // pwksSelectAll
      scCtrl | 0xBB,  // pwksZoomIn (the plus key)
      scCtrl | 0xBD,  // pwksZoomOut (the minus key)
      scCtrl | '0',   // pwksResetZoom
      0x71,           // pwksRename (F2)
  };
};

/// The strip's settings, a part of PWGlobalSettings(); made with their start values on the
/// first call (thread-safe), never destroyed.
TPWMViewSettings& PWMViewSettings();
