/*
 * Makes ICC profiles out of a PNG's colour chunks, reads facts from existing profiles, and
 * converts CMYK pixels to BGR, with Little CMS doing the colour work. For the chunks, cICP is
 * tried first, then a profile the picture already has, then sRGB, and last gAMA with cHRM;
 * whichever decides, RgbProfile builds the profile and Save serialises it. An empty vector means
 * that no profile is made, either because the colours amount to sRGB or because they can't be
 * expressed here. TCmykConversion keeps one transform from construction to destruction.
 */
#include "files/ColourProfiles.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <lcms2.h>
#include <string>

#include <QString>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

const TColourChunk* Find(const std::vector<TColourChunk>& chunks, const char* type) {
    for (const TColourChunk& c : chunks)
        if (std::memcmp(c.type, type, 4) == 0)
            return &c;
    return nullptr;
}

// Takes over the profile handle and closes it whether or not saving works; the caller must not use
// it afterwards. The first cmsSaveProfileToMem call only asks for the size, the second fills the
// buffer, and a failure of either gives an empty result.
std::vector<std::uint8_t> Save(cmsHPROFILE profile, const char* description) {
    std::vector<std::uint8_t> out;
    if (!profile)
        return out;
    if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(mlu, "en", "US", description);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        out.resize(size);
        if (!cmsSaveProfileToMem(profile, out.data(), &size))
            out.clear();
    }
    cmsCloseProfile(profile);
    return out;
}

// An RGB profile of the white point, primaries (CIE x, y) and decoding curve given.
std::vector<std::uint8_t> RgbProfile(const double xy[8], cmsToneCurve* curve,
                                     const char* description) {
    // The curve is handed over to this function, which frees it. A null one, from a curve that
    // could not be built, yields no profile.
    if (!curve)
        return {};
    const cmsCIExyY white{xy[0], xy[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}, {xy[6], xy[7], 1.0}};
    // One curve serves all three channels, so it is freed once, not through
    // cmsFreeToneCurveTriple. The profile holds its own copies by then.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return Save(p, description);
}

constexpr double SrgbPrimaries[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

cmsToneCurve* SrgbCurve() {
    // Little CMS's type 4 takes g, a, b, c, d: (a*x + b)^g from d upwards and c*x below it. Here x
    // = 1 gives (1/1.055 + 0.055/1.055)^2.4 = 1.
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// The four bytes are colour primaries, transfer function, matrix and full-range flag. Codes not
// handled in the two switches give an empty result.
std::vector<std::uint8_t> FromCicp(const TColourChunk& c) {
    if (c.data.size() != 4 || c.data[2] != 0 || c.data[3] != 1) // RGB, full range only
        return {};
    if (c.data[0] == 1 && c.data[1] == 13) // sRGB: what pictures without a profile mean
        return {};
    static constexpr double Bt2020[8] = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    static constexpr double P3[8] = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    const double* primaries = nullptr;
    std::string name;
    switch (c.data[0]) {
    case 1:
        primaries = SrgbPrimaries;
        name = "BT.709";
        break;
    case 9:
        primaries = Bt2020;
        name = "BT.2020";
        break;
    case 12:
        primaries = P3;
        name = "Display P3";
        break;
    default:
        return {};
    }
    cmsToneCurve* curve = nullptr;
    switch (c.data[1]) {
    case 13:
        curve = SrgbCurve();
        // Display P3 is by definition P3 primaries with the sRGB curve, so 12 with 13 is named
        // just "Display P3", while 9 with 13 becomes "BT.2020, sRGB curve".
        name += c.data[0] == 12 ? "" : ", sRGB curve";
        break;
    case 1:
    case 6:
    case 14:
    case 15: {
        // The inverse of BT.709's camera curve.
        const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
        name += ", BT.709 curve";
        break;
    }
    case 8:
        curve = cmsBuildGamma(nullptr, 1.0);
        name += ", linear";
        break;
    case 4:
        curve = cmsBuildGamma(nullptr, 2.2);
        name += ", gamma 2.2";
        break;
    case 5:
        curve = cmsBuildGamma(nullptr, 2.8);
        name += ", gamma 2.8";
        break;
    default:
        return {};
    }
    return RgbProfile(primaries, curve, (name + " (from the PNG cICP chunk)").c_str());
}

} // namespace

// An ICC header is 128 bytes long with the colour space signature at offset 16; anything shorter
// gives 0.
std::uint32_t ProfileColourSpace(const std::vector<std::uint8_t>& icc) {
    return icc.size() >= 128 ? BigEndian32(icc.data() + 16) : 0;
}

std::vector<std::uint8_t> ProfileOfColourChunks(const std::vector<TColourChunk>& chunks,
                                                bool hasProfile) {
    if (const TColourChunk* cicp = Find(chunks, "cICP")) {
        std::vector<std::uint8_t> p = FromCicp(*cicp);
        // With hasProfile set, the cICP answer stands even when empty. Without it, an empty answer
        // lets the older chunks below decide.
        if (!p.empty() || hasProfile)
            return p;
    }
    if (hasProfile)
        return {};
    // sRGB is what a picture without a profile means, everywhere: it needs none.
    if (const TColourChunk* srgb = Find(chunks, "sRGB"); srgb && srgb->data.size() == 1)
        return {};
    const TColourChunk* gama = Find(chunks, "gAMA");
    const TColourChunk* chrm = Find(chunks, "cHRM");
    // 0 stands for a gAMA chunk that is absent, of the wrong size, or itself zero, and so also
    // guards the divisions by gamma further down.
    const std::uint32_t gamma = gama && gama->data.size() == 4 ? BigEndian32(gama->data.data()) : 0;
    double xy[8];
    bool primaries = chrm && chrm->data.size() == 32;
    for (int i = 0; primaries && i < 8; ++i) {
        // cHRM stores x and y of white, red, green and blue in the order xy uses, scaled by
        // 100000: 31270 is 0.3127. The first bad value ends the loop. y has a higher floor than x
        // because turning xyY into XYZ divides by it.
        xy[i] = BigEndian32(chrm->data.data() + 4 * i) / 100000.0;
        primaries = xy[i] > 0 && xy[i] < 1 && (i % 2 == 0 || xy[i] > 0.001);
    }
    // Overwrites all eight values, since the loop may have filled some before meeting a bad one.
    if (!primaries)
        std::memcpy(xy, SrgbPrimaries, sizeof xy);
    if (gamma == 0 && !primaries)
        return {};
    // gAMA 1/2.2 with the sRGB primaries (or none), or those primaries alone, is how many
    // writers say sRGB (libpng takes it so, within its tolerance).
    bool srgbPrimaries = true;
    for (int i = 0; i < 8; ++i)
        srgbPrimaries = srgbPrimaries && std::abs(xy[i] - SrgbPrimaries[i]) <= 0.01;
    // The range is 45455 (1/2.2) give or take 500. A gamma of 50000 falls outside it and gets a
    // profile named with "gamma 2.000", even with sRGB primaries.
    if (srgbPrimaries && (gamma == 0 || (gamma >= 44955 && gamma <= 45955)))
        return {};
    // gAMA gives the exponent the encoder raised light to; decoding raises to its inverse.
    cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, 100000.0 / gamma) : SrgbCurve();
    std::string name = primaries ? "PNG cHRM primaries" : "sRGB primaries";
    if (gamma > 0)
        name += ", gamma " + std::to_string(100000.0 / gamma).substr(0, 5);
    return RgbProfile(xy, curve, (name + " (from the PNG colour chunks)").c_str());
}

TCmykConversion::TCmykConversion(const std::vector<std::uint8_t>& cmykProfile, bool inverted) {
    if (ProfileColourSpace(cmykProfile) != IccCmyk)
        return;
    cmsHPROFILE in = cmsOpenProfileFromMem(cmykProfile.data(), cmsUInt32Number(cmykProfile.size()));
    if (!in)
        return;
    // The header's signature was checked before opening; this asks the library's own reading as
    // well, since the transform's input format assumes four ink channels. The _REV format is for
    // data stored inverted, where 255 means no ink.
    if (cmsGetColorSpace(in) == cmsSigCmykData) {
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        // As desktop publishing programs convert by default: relative colorimetric with black
        // point compensation.
        transform_ =
            cmsCreateTransform(in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out, TYPE_BGR_8,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
        // Both profiles can be closed once the transform exists, as it doesn't depend on their
        // handles.
        cmsCloseProfile(out);
    }
    cmsCloseProfile(in);
}

TCmykConversion::~TCmykConversion() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// count is in pixels: each takes four bytes from cmyk and writes three to bgr. The transform must
// have been created, as it isn't tested here.
void TCmykConversion::Convert(const std::uint8_t* cmyk, std::uint8_t* bgr, unsigned count) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, bgr, count);
}

std::string ProfileDescription(const std::vector<std::uint8_t>& icc) {
    if (icc.empty())
        return {};
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!profile)
        return {};
    // The length in bytes, the terminating wide NUL included.
    const cmsUInt32Number bytes =
        cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    // The size is in bytes: with a 4-byte wchar_t, "sRGB" and its NUL come to 20, hence 5
    // characters. A profile without a description gives 0 and an empty name.
    std::wstring name(bytes / sizeof(wchar_t), L'\0');
    if (!name.empty())
        cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", name.data(), bytes);
    cmsCloseProfile(profile);
    // Drops the terminating NUL that the library wrote inside the string's length, which would
    // otherwise end up in the result.
    name.resize(std::wcslen(name.c_str()));
    return QString::fromStdWString(name).trimmed().toStdString();
}
