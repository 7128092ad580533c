// Sample photographs for demonstrations and benchmarks: camera-sized JPEGs (2 to 12 megapixels)
// with photo-like content and an EXIF block with a thumbnail, made deterministically from an
// index so that every run produces the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Size of sample number Index (cycles through common camera sizes, landscape and portrait).
void SampleSize(int Index, int& Width, int& Height);

// Red-green-blue samples, Width x Height x 3, smooth gradients, a few shapes
// and fine noise, different for every Seed.
std::vector<uint8_t> MakeSamplePixels(int Width, int Height, uint32_t Seed);

// Writes sample number Index as FileName. False (with a reason in Error) when it cannot.
bool WriteSampleJpeg(const std::string& FileName, int Index, std::string* Error = nullptr);

// Fills Folder with Count sample names IMG_0001.jpg ...: the first Distinct are written, each
// later one is a hard link to sample (i mod Distinct), or a copy where the file system refuses
// links (counted in Copied). Existing names are replaced. False (with a reason in Error) when a
// name cannot be made.
bool FillSampleFolder(const std::string& Folder, int Count, int Distinct, int* Copied = nullptr,
                      std::string* Error = nullptr);
