// Subcommands of the pixwell tool. Each takes the arguments after its name and returns the
// exit status (0 success, 2 bad arguments or unreadable input).
#pragma once

int CmdResample(int argc, char** argv);
int CmdInfo(int argc, char** argv);
int CmdThumb(int argc, char** argv);
int CmdThumbs(int argc, char** argv);
// Writes COUNT (default 40) camera-sized sample JPEGs with EXIF blocks into FOLDER.
int CmdSamples(int argc, char** argv);
