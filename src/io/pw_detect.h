/// \file
/// Recognising an image file by its content. Nothing is shared between calls: the functions
/// may run on several threads at once, each with its own stream.
#pragma once

#include <string>

#include "io/pw_ioparams.h"
#include "io/pw_registry.h"

class TStream;

// Mode of DetectFileFormat.
constexpr int pwdmContentOnly = 0;       ///< detect: what the content says
constexpr int pwdmContentAndExtension = 1;  ///< detect: the content, when the extension agrees
constexpr int pwdmContentElseExtension = 2;  ///< detect: the content, else what the extension names

/// File type of FileName by content (see the modes above); 0 when the file is missing, a folder,
/// unreadable or unrecognised. Never raises. When the file cannot be opened or read, Reason
/// (when given and still empty) receives the file's error; a missing file or a folder gives none.
TIOFileType DetectFileFormat(const std::string& FileName, int Mode, std::string* Reason = nullptr);

/// File type of the stream's content from its current position, which is kept. 0 when nothing
/// matches; a failing read ends the detection with what was found so far. Never reads past the
/// end of the stream. Reason (when given and still empty) receives the stream's error when a
/// read or the return to the start position failed.
TIOFileType DetectStreamFormat(TStream* Stream, std::string* Reason = nullptr);

/// Whether the path exists and is not a folder (by the file's attributes, or through the
/// platform's plain exists test when the UseDefaultFileExists setting is on).
bool PWFileExistsStrict(const std::string& FileName);

/// Installs the content test of the library's vector-objects (25), layers (26) or
/// vector-advanced (27) files; the units that read these formats install theirs. Without one no
/// content is that format. Detection runs them after the Photoshop test and before the JPEG
/// start test, in the order 25, 26, 27, each from the detection's start position. nullptr
/// removes a test; other codes are ignored. Install before detection runs on other threads.
void SetOwnFormatContentTest(TIOFileType FileType, TPWTryImageStream Test);
