// The file input's part of the process-wide settings.
#include "io/pw_iosettings.h"

#include <memory>

TPWIOSettings& PWIOSettings() {
  static TPWIOSettings* const settings = [] {
    auto owned = std::make_unique<TPWIOSettings>();
    TPWIOSettings* p = owned.get();
    PWGlobalSettings().IO = std::move(owned);
    return p;
  }();
  return *settings;
}
