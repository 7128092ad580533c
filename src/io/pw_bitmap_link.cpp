#include "io/pw_bitmap_link.h"

#include "io/pw_ioparams.h"

namespace {

class TPWIOBitmapLink final : public IPWBitmapIOLink {
public:
  TIOParams* CreateParams(TPWBitmap* Owner) override { return new TIOParams(Owner); }
  void FreeParams(TIOParams* Params) override { delete Params; }
  void AssignParams(TIOParams* Dest, TIOParams* Source) override { Dest->Assign(Source); }
  // There is no built-in CMYK profile: CMYK pixels convert by the ink formula.
  bool CMYKToRGBRow(const TCMYK*, TRGB*, int) override { return false; }
};

}  // namespace

IPWBitmapIOLink& PWIOBitmapLink() {
  static TPWIOBitmapLink link;
  return link;
}

void PWLinkBitmapToIO(TPWBitmap* Bitmap) {
  if (Bitmap && !Bitmap->IOLink()) Bitmap->SetIOLink(&PWIOBitmapLink());
}
