// Binary PPM (P6) files for the command-line tool: read into a pw24RGB bitmap, write any bitmap
// as 24-bit RGB.
#pragma once

#include <string>

class TPWBitmap;

// Reads a P6 file (maxval 1 .. 65535; samples scaled to 0 .. 255) into Bitmap as pw24RGB.
// Returns false, with a one-line reason in *Error when given, for a file that cannot be opened,
// is not P6, has a bad header or is shorter than its header says.
bool ReadPPM(const std::string& Path, TPWBitmap& Bitmap, std::string* Error = nullptr);

// Writes Bitmap as P6 with maxval 255, converting a copy to 24-bit colour when it is in another
// format (the alpha channel is ignored). Returns false for an empty bitmap or a write failure.
bool WritePPM(const std::string& Path, TPWBitmap* Bitmap, std::string* Error = nullptr);
