// The thumbnail strip's part of the process-wide settings.
#include "mview/pw_mview_settings.h"

#include <memory>

TPWMViewSettings& PWMViewSettings() {
  static TPWMViewSettings* const settings = [] {
    auto owned = std::make_unique<TPWMViewSettings>();
    TPWMViewSettings* p = owned.get();
    PWGlobalSettings().MView = std::move(owned);
    return p;
  }();
  return *settings;
}
