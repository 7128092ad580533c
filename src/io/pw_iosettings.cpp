// The file input's part of the process-wide settings.
#include "io/pw_iosettings.h"

TPWIOSettings& PWIOSettings() { return PWSettingsPart<TPWIOSettings>(&TPWGlobalSettings::IO); }
