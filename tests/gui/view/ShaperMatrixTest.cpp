// The view's row conversion from a transform's tables gives, for every one of the 2^24
// colours, the bytes LittleCMS's own transform gives (made in LittleCMS's default context,
// which the view's watching does not touch), and where LittleCMS does not reduce the
// transform to curves, a matrix and curves, the view keeps LittleCMS's transform.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/files/PhotoTestFile.h"
#include "ops/KernelSupport.h"
#include "toolkit/ShaperMatrix.h"

namespace {

// A matrix-shaper profile with D50 white and tabulated curves (a gamma of 1.8, as older
// scanner and Mac profiles have).
std::vector<std::uint8_t> TabulatedD50() {
    std::vector<cmsUInt16Number> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(65535.0 * std::pow(double(i) / 1023.0, 1.8) + 0.5);
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsCIExyYTRIPLE primaries{{0.625, 0.340, 1.0}, {0.280, 0.595, 1.0}, {0.155, 0.070, 1.0}};
    cmsHPROFILE p = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsFreeToneCurve(curve);
    return phototest::SaveProfile(p);
}

// A table-based profile: RGB to Lab through a 9-point grid sampled from sRGB with its red and
// blue exchanged, so that no curves and matrix can describe it.
std::vector<std::uint8_t> GridProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        grid,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* t) -> cmsInt32Number {
            const cmsUInt16Number swapped[3] = {in[2], in[1], in[0]};
            cmsDoTransform(static_cast<cmsHTRANSFORM>(t), swapped, out, 1);
            return 1;
        },
        toLab, 0);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, grid);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(a2b);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return phototest::SaveProfile(p);
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> (*in)();
    std::vector<std::uint8_t> (*out)(); // nullptr: sRGB
    int bytesPerPixel;
    bool tables; // whether LittleCMS reduces the transform to curves, matrix and curves
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> Wide() {
    return phototest::MakeProfile(true);
}
std::vector<std::uint8_t> Srgb() {
    return phototest::MakeProfile(false);
}

const Case cases[] = {
    {"WideToSrgb", Wide, nullptr, 3, true},
    {"WideToSrgbFourBytes", Wide, nullptr, 4, true},
    {"SrgbToWideScreen", Srgb, Wide, 3, true},
    {"TabulatedD50ToSrgb", TabulatedD50, nullptr, 3, true},
    {"TabulatedD50ToWideScreen", TabulatedD50, Wide, 4, true},
    {"SrgbToSrgb", Srgb, nullptr, 3, false},
    {"GridToSrgb", GridProfile, nullptr, 3, false},
};

class ShaperMatrixTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShaperMatrixTest, EveryColourAsLittleCmsConvertsIt) {
    const Case& c = GetParam();
    const std::vector<std::uint8_t> inBytes = c.in(), outBytes = c.out ? c.out() : Srgb();
    const cmsUInt32Number inFormat = c.bytesPerPixel == 3 ? TYPE_BGR_8 : TYPE_BGRA_8;

    // LittleCMS's own transform, in its default context.
    cmsHPROFILE in = cmsOpenProfileFromMem(inBytes.data(), cmsUInt32Number(inBytes.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(outBytes.data(), cmsUInt32Number(outBytes.size()));
    ASSERT_TRUE(in && out);
    cmsHTRANSFORM reference =
        cmsCreateTransform(in, inFormat, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    ASSERT_TRUE(reference);

    // The view's, in its context.
    auto* context = static_cast<cmsContext>(ViewColourContext());
    cmsHPROFILE viewIn =
        cmsOpenProfileFromMemTHR(context, inBytes.data(), cmsUInt32Number(inBytes.size()));
    cmsHPROFILE viewOut =
        cmsOpenProfileFromMemTHR(context, outBytes.data(), cmsUInt32Number(outBytes.size()));
    std::shared_ptr<const TShaperMatrix> shaper;
    auto* view = static_cast<cmsHTRANSFORM>(MakeViewTransform(viewIn, inFormat, viewOut, shaper));
    ASSERT_TRUE(view);
    EXPECT_EQ(bool(shaper), c.tables);

    // All 2^24 colours in rows of an odd length, so that every row ends in a part block; the
    // fourth input byte varies, and each output pixel's top byte must stay as it was.
    constexpr int Row = 4093;
    const int bpp = c.bytesPerPixel;
    std::vector<std::uint8_t> pixels(std::size_t(Row) * std::size_t(bpp));
    std::vector<std::uint32_t> expected(Row), plain(Row), avx2(Row), lcms(Row);
    const bool hasAvx2 = UseAvx2Rows();
    int mismatches = 0;
    for (std::uint32_t first = 0; first < (1u << 24) && mismatches < 5; first += Row) {
        const int n = int(std::min<std::uint32_t>(Row, (1u << 24) - first));
        for (int i = 0; i < n; ++i) {
            const std::uint32_t colour = first + std::uint32_t(i);
            for (int k = 0; k < bpp; ++k)
                pixels[std::size_t(i * bpp + k)] = std::uint8_t(colour >> (8 * k));
            if (bpp == 4)
                pixels[std::size_t(i * bpp + 3)] = std::uint8_t(i * 7);
            const std::uint32_t top = std::uint32_t(i * 13) << 24;
            expected[std::size_t(i)] = plain[std::size_t(i)] = avx2[std::size_t(i)] =
                lcms[std::size_t(i)] = top;
        }
        cmsDoTransform(reference, pixels.data(), expected.data(), cmsUInt32Number(n));
        cmsDoTransform(view, pixels.data(), lcms.data(), cmsUInt32Number(n));
        if (shaper) {
            ConvertShaperRow(*shaper, pixels.data(), bpp, plain.data(), n);
            if (hasAvx2)
                ConvertShaperRowAvx2(*shaper, pixels.data(), bpp, avx2.data(), n);
        }
        for (int i = 0; i < n && mismatches < 5; ++i) {
            const std::uint32_t e = expected[std::size_t(i)];
            const std::string at = "colour " + std::to_string(first + std::uint32_t(i));
            bool same = lcms[std::size_t(i)] == e;
            EXPECT_EQ(lcms[std::size_t(i)], e) << at << " (LittleCMS in the view's context)";
            if (shaper) {
                same = same && plain[std::size_t(i)] == e;
                EXPECT_EQ(plain[std::size_t(i)], e) << at << " (tables)";
                if (hasAvx2) {
                    same = same && avx2[std::size_t(i)] == e;
                    EXPECT_EQ(avx2[std::size_t(i)], e) << at << " (tables, AVX2)";
                }
            }
            mismatches += same ? 0 : 1;
        }
    }
    cmsDeleteTransform(view);
    cmsDeleteTransform(reference);
    for (cmsHPROFILE p : {in, out, viewIn, viewOut})
        cmsCloseProfile(p);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShaperMatrixTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
