// Paged image store of the thumbnail strip (first cut: interface only).
#include "mview/pw_virtualimagelist.h"

TPWVirtualImageList::TPWVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fUseDisk(UseDisk), fDescriptor(Descriptor) {}
TPWVirtualImageList::~TPWVirtualImageList() = default;
int64_t TPWVirtualImageList::BlockSize(int, int, int, TPWPixelFormat, bool) { return 0; }
TPWVirtualImage* TPWVirtualImageList::AddBlankImage(int, int, int, TPWPixelFormat, bool, bool) { return nullptr; }
TPWVirtualImage* TPWVirtualImageList::AddPWBitmap(TPWBaseBitmap*) { return nullptr; }
TPWVirtualImage* TPWVirtualImageList::AddPWBitmapNoMap(TPWBaseBitmap*) { return nullptr; }
TPWVirtualImage* TPWVirtualImageList::AddBitmap(TBitmap*) { return nullptr; }
TPWVirtualImage* TPWVirtualImageList::AddBitmapRect(TBitmap*, int, int, int, int) { return nullptr; }
TPWBitmap* TPWVirtualImageList::GetBitmap(TPWVirtualImage*) { return nullptr; }
void TPWVirtualImageList::ReleaseBitmap(TPWBitmap*, bool) {}
void TPWVirtualImageList::ReleaseBitmapByImage(TPWVirtualImage*, bool) {}
bool TPWVirtualImageList::CopyToPWBitmap(TPWVirtualImage*, TPWBitmap*) { return false; }
uint8_t* TPWVirtualImageList::GetImageBits(TPWVirtualImage*, TPWBitmapOrigin&) { return nullptr; }
uint8_t* TPWVirtualImageList::GetImagePalette(TPWVirtualImage*) { return nullptr; }
uint8_t* TPWVirtualImageList::GetAlphaBits(TPWVirtualImage*, TPWBitmapOrigin&) { return nullptr; }
int TPWVirtualImageList::GetImageWidth(TPWVirtualImage*) const { return 0; }
int TPWVirtualImageList::GetImageHeight(TPWVirtualImage*) const { return 0; }
int TPWVirtualImageList::GetImageBitCount(TPWVirtualImage*) const { return 0; }
TPWPixelFormat TPWVirtualImageList::GetImagePixelFormat(TPWVirtualImage*) const { return pwNull; }
int TPWVirtualImageList::GetImageCount() const { return 0; }
int TPWVirtualImageList::FindImageIndex(TPWVirtualImage*) const { return -1; }
TPWVirtualImage* TPWVirtualImageList::GetImageFromIndex(int) const { return nullptr; }
int64_t TPWVirtualImageList::GetImageFilePos(TPWVirtualImage*) const { return -1; }
void TPWVirtualImageList::SetImageIdentifier(TPWVirtualImage*, const std::string&) {}
TPWVirtualImage* TPWVirtualImageList::GetImageByIdentifier(const std::string&) const { return nullptr; }
bool TPWVirtualImageList::CopyFromPWBitmap(TPWVirtualImage*, TPWBitmap*) { return false; }
void TPWVirtualImageList::Delete(TPWVirtualImage*) {}
bool TPWVirtualImageList::PrepareSpaceFor(int, int, int, int) { return false; }
int TPWVirtualImageList::MaxImagesInMemory() const { return fMaxImagesInMemory; }
void TPWVirtualImageList::SetMaxImagesInMemory(int Value) { fMaxImagesInMemory = Value < 0 ? 0 : Value; }
int64_t TPWVirtualImageList::StreamSize() const { return fSize; }
int64_t TPWVirtualImageList::InsPos() const { return fInsPos; }
int64_t TPWVirtualImageList::AllocationBlock() const { return fAllocationBlock; }
int TPWVirtualImageList::ImagesInMemory() const { return fImagesInMemory; }
std::vector<TPWFreeBlock> TPWVirtualImageList::FreeBlocks() const { return fFreeBlocks; }
bool TPWVirtualImageList::HasStream() const { return false; }
std::string TPWVirtualImageList::FileName() const { return {}; }
std::string TPWVirtualImageList::LastError() const { return fLastError; }
