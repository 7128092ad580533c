/// \file
/// Which JPEG decoder engine reads, and the memory bound of the native one (TPWNativeJPEG,
/// io/pw_jpeg_native.h).
#pragma once

#include <cstdint>

#include "bitmap/pw_settings.h"
#include "io/pw_iosettings.h"

/// The most memory one native decompression may take for its own buffers, in bytes: a quarter of
/// the physical memory, at least 1 GiB (or half the memory, when that is less) and at most 4 GiB.
/// A file that needs more fails with a decoder error.
uint64_t JpegDecoderMemoryLimit();

/// Whether the maker's optional engine library could be loaded (never on this platform).
bool PWDOZazAvailable();

/// The engine for JPEG reads: the global JPEGEngine setting resolved once and remembered until
/// the setting changes. The result is pwenDLL, pwenNative, pwenWIC or pwenNone; the native
/// engine is part of this library, so pwenAuto gives pwenNative. Safe on any thread.
TPWImagingEngine PWResolveJpegEngine();
