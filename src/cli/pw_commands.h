// Subcommands of the pixwell tool. Each takes the arguments after its name and returns the
// exit status (0 success, 2 bad arguments, unreadable input or output that cannot be written;
// info: 1 when the load failed; thumbs: 1 when the folder cannot be listed).
#pragma once

int CmdResample(int argc, char** argv);
int CmdInfo(int argc, char** argv);
int CmdThumb(int argc, char** argv);
int CmdThumbs(int argc, char** argv);
// Writes COUNT (default 40) camera-sized sample JPEGs with EXIF blocks into FOLDER; with
// --link, only the first 40 are written and the other names are hard links to them (copies
// where the file system has no links), for folders of many thousand photos.
int CmdSamples(int argc, char** argv);

#include <string>

// Shared argument handling of the subcommands.
// Parses a whole decimal 32-bit integer (sign allowed); false for anything else.
bool ParseIntArg(const char* s, int& v);
// Prints "pixwell CMD: MESSAGE" to stderr and returns the bad-arguments status 2.
int CmdFail(const char* Cmd, const std::string& Message);
// Text for one line of output: backslash, tab, line feed and carriage return as \\, \t, \n, \r.
std::string EscapeLineText(const std::string& Text);
// Whether standard output has taken everything printed so far (it is flushed now, so a reader
// that quit or a full disk is seen at the line that met it). When not, prints "pixwell CMD:
// cannot write standard output: REASON" on stderr, once per process; Cmd may be null.
bool StdoutWritten(const char* Cmd);
