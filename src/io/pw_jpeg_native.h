/// \file
/// TPWNativeJPEG: the JPEG engine over the system's libjpeg (IJG 6b interface).
#pragma once

#include "io/pw_jpeg_engine.h"

/// Creates the native engine directly (ReadJpegStream goes through PWNativeJPEGAccess instead).
TPWGenericJPEG* CreateNativeJPEG();
