/// \file
/// Pixwell: every public class of the library in one include.
///
/// Consumers of the installed package write `#include <pixwell/pixwell.h>` and link
/// Pixwell::pixwell (CMake) or `pkg-config --libs pixwell`.
#pragma once

#include "pw_version.h"

// Platform services: types, streams, system helpers, string lists, graphics and controls.
#include "platform/pw_classes.h"
#include "platform/pw_controls.h"
#include "platform/pw_controls_std.h"
#include "platform/pw_graphics.h"
#include "platform/pw_stream.h"
#include "platform/pw_system.h"
#include "platform/pw_types.h"

// The bitmap, its storage and canvas, resampling and the process-wide settings.
#include "bitmap/pw_bitmap.h"
#include "bitmap/pw_canvas.h"
#include "bitmap/pw_resample.h"
#include "bitmap/pw_settings.h"

// File input: the I/O component, its parameters, the format registry, content detection.
#include "io/pw_decodebudget.h"
#include "io/pw_detect.h"
#include "io/pw_ioparams.h"
#include "io/pw_iosettings.h"
#include "io/pw_pixwellio.h"
#include "io/pw_registry.h"

// Image processing: soft shadow, Gaussian blur.
#include "proc/pw_gaussianblur.h"
#include "proc/pw_pixwellproc.h"

// The single-image view.
#include "view/pw_pixwellview.h"
#include "view/pw_view.h"

// Load-as-thumbnail and decoration, and a folder's thumbnails decoded on the thread pool.
#include "thumbs/pw_helperfunctions.h"
#include "thumbs/pw_thumbpipeline.h"

// The thumbnail strip: its paged image store, its entry list and the strip view.
#include "mview/pw_virtualimagelist.h"
#include "mview/pw_multibitmap.h"
#include "mview/pw_mview.h"
#include "mview/pw_mview_settings.h"
