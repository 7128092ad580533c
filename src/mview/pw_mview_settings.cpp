// The thumbnail strip's part of the process-wide settings.
#include "mview/pw_mview_settings.h"

TPWMViewSettings& PWMViewSettings() { return PWSettingsPart<TPWMViewSettings>(&TPWGlobalSettings::MView); }
