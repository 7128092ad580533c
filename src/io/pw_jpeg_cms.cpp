/*
 * Turns rows of decoded samples into sRGB through Little CMS. Create builds the transform from a
 * profile's bytes, Convert then runs it row by row, and Discard or the destructor frees it. The
 * Adobe RGB profile is built separately, in memory, and shares no state with the transform.
 */
#include "io/pw_jpeg_cms.h"

#include <lcms2.h>

#include "io/pw_ioparams.h"

TPWJpegColorTransform::~TPWJpegColorTransform() { Discard(); }

bool TPWJpegColorTransform::Create(const TPWICC& Input, bool Cmyk) {
  Discard();
  if (!Input.IsValid()) return false;
  cmsHPROFILE in = cmsOpenProfileFromMem(Input.Raw().data(),
                                         static_cast<cmsUInt32Number>(Input.Raw().size()));
  if (!in) return false;
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  const cmsColorSpaceSignature want = Cmyk ? cmsSigCmykData : cmsSigRgbData;
  // A profile for another kind of data, such as a gray one, leaves fTransform null, so Create
  // returns false.
  if (out && cmsGetColorSpace(in) == want) {
    // Adobe writers store CMYK inverted (255 = no ink): the _REV layout reads them as such.
    fTransform = cmsCreateTransform(in, Cmyk ? TYPE_CMYK_8_REV : TYPE_BGR_8, out, TYPE_BGR_8,
                                    INTENT_PERCEPTUAL, 0);
  }
  // The finished transform no longer needs either profile, so both are closed on success and
  // failure alike.
  if (out) cmsCloseProfile(out);
  cmsCloseProfile(in);
  return fTransform != nullptr;
}

void TPWJpegColorTransform::Convert(const uint8_t* Src, uint8_t* Dst, int Width) const {
  // Width counts pixels, not bytes: 100 pixels read 400 bytes of CMYK or 300 of BGR.
  cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), Src, Dst,
                 static_cast<cmsUInt32Number>(Width));
}

void TPWJpegColorTransform::Discard() {
  if (fTransform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
  fTransform = nullptr;
}

namespace {

std::vector<uint8_t> BuildAdobeRGB() {
  // D65 white, the Adobe RGB (1998) primaries and a pure 563/256 gamma.
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copies of the curve; the three entries are one object, freed once.
  cmsFreeToneCurve(gamma);
  std::vector<uint8_t> bytes;
  if (!p) return bytes;
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only asks for the size.
  if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(p);
  return bytes;
}

}  // namespace

const std::vector<uint8_t>& PWAdobeRGB1998Profile() {
  // An empty result is kept too; the build is not retried.
  static const std::vector<uint8_t> profile = BuildAdobeRGB();
  return profile;
}
