// Text and file routines of the demo window, its workers and the command-line tool: the folder
// picker, the folder listing both workers (and the tool's thumbs job) start from, thousands
// separators, and fitting paths and texts into a pixel width for the status bar. None keeps
// state.
#pragma once

#include <string>
#include <vector>

#include "platform/pw_classes.h"
#include "platform/pw_graphics.h"

// Shows the folder dialog ("Select Folder", starting at InitialFolder when it exists); Folder
// changes only when the user confirms.
void SelectFolder(const std::string& InitialFolder, std::string& Folder);

// Appends dir + name for every entry matching Mask ("folder/*.jpg") whose name is a readable
// format, hidden entries and sub-folders included, in the file system's order. Returns the
// number appended (0 when the folder cannot be read). A folder that cannot be read looks like
// an empty one by the count alone: FailReason, when given, gets the system's reason ("Permission
// denied", "No such file or directory", "Not a directory") and stays empty when the folder was
// read to its end.
int ListImageFiles(const std::string& Mask, TStringList& List, std::string* FailReason = nullptr);
// The same names appended to Names, for a caller that hands the list on (moves it) instead of
// copying it; returns the number appended.
int ListImageFileNames(const std::string& Mask, std::vector<std::string>& Names,
                       std::string* FailReason = nullptr);

// Separator before every third digit from the right: "1234567" -> "1,234,567".
std::string InsertThousandSeparators(const std::string& Text, const std::string& Separator);
std::string AddThousandSeparators(const std::string& Text);  // the locale's separator
std::string IntToStrWithSeparators(int Value);

// Drops the first folder of a folder path ending in "/", marking the cut with ".../".
void CutFirstFolder(std::string& S);
// Cuts leading folders until the path is at most MaxLen pixels wide in Canvas's font; the
// file name itself is never cut.
std::string ShortenPath(const std::string& FileName, TCanvas* Canvas, int MaxLen);
// Fits Text into MaxWidth pixels: paths through ShortenPath, other texts cut (at code points)
// and ended with "..."; "." when not even three characters fit; "" on any failure (the debug
// log shows it).
std::string FitTextToWidth(bool IsPath, const std::string& Text, TCanvas* Canvas, int MaxWidth);
