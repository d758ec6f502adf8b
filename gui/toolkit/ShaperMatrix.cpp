#include "toolkit/ShaperMatrix.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "ops/KernelSupport.h"

namespace {

// The rounding LittleCMS uses for its tables, written out here because its headers keep it
// to themselves: doubles to 1.14 fixed point, and doubles to 16-bit words through its quick
// floor, which takes the value at 16 bits of fraction.
std::int32_t To1Fixed14(double x) {
    return std::int32_t(std::floor(x * 16384.0 + 0.5));
}

int QuickFloor(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v + 68719476736.0 * 1.5);
    return std::int32_t(std::uint32_t(bits)) >> 16;
}

std::uint16_t SaturateWord(double d) {
    d += 0.5;
    if (d <= 0)
        return 0;
    if (d >= 65535.0)
        return 0xFFFF;
    return std::uint16_t(std::uint16_t(QuickFloor(d - 32767.0)) + 32767u);
}

std::uint8_t WordToByte(std::uint16_t w) {
    return std::uint8_t(((std::uint32_t(w) * 65281u + 8388608u) >> 24) & 0xFFu);
}

// Where the optimization hook puts the tables for the transform being made on this thread;
// null when no one asks (the hook then does nothing).
thread_local std::shared_ptr<const TShaperMatrix>* asked = nullptr;

// Fills t from the pipeline's curves, matrix and curves the way LittleCMS fills its own
// matrix-shaper tables; false when the matrix is an identity without offset (LittleCMS then
// joins the two curves instead).
bool Fill(TShaperMatrix& t, cmsStage* curves1, const cmsMAT3& m, const double* offset,
          cmsStage* curves2) {
    if (_cmsMAT3isIdentity(&m) && !offset)
        return false;
    const auto* c1 = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves1));
    const auto* c2 = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(curves2));
    if (!c1 || !c2 || c1->nCurves != 3 || c2->nCurves != 3)
        return false;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            const cmsFloat32Number y =
                cmsEvalToneCurveFloat(c1->TheCurves[c], cmsFloat32Number(i / 255.0));
            t.curveIn[c][i] = y < 131072.0 ? To1Fixed14(y) : 0x7FFFFFFF;
        }
        for (int i = 0; i < 16385; ++i) {
            cmsFloat32Number v =
                cmsEvalToneCurveFloat(c2->TheCurves[c], cmsFloat32Number(i / 16384.0));
            if (v < 0)
                v = 0;
            if (v > 1.0)
                v = 1.0;
            t.curveOut[c][i] = WordToByte(SaturateWord(v * 65535.0));
        }
        for (int j = 0; j < 3; ++j)
            t.matrix[c][j] = To1Fixed14(m.v[c].n[j]);
        t.offset[c] = offset ? To1Fixed14(offset[c]) : 0;
    }
    return true;
}

// The optimization hook. LittleCMS calls it with a transform's pipeline once it has dropped
// the pipeline's identities and joined its neighbouring matrices, before its own
// optimizations. It never changes the pipeline (it returns FALSE, so LittleCMS goes on with
// its own matrix-shaper optimization); it only reads the curves and the matrix LittleCMS is
// about to tabulate. (LittleCMS also takes curves, two matrices and curves, which only an
// absolute or black-point-compensated transform leaves; the view makes neither.)
cmsBool Watch(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* inFormat,
              cmsUInt32Number* outFormat, cmsUInt32Number*) {
    if (!asked)
        return FALSE;
    if (T_CHANNELS(*inFormat) != 3 || T_CHANNELS(*outFormat) != 3 || T_BYTES(*inFormat) != 1 ||
        T_BYTES(*outFormat) != 1)
        return FALSE;
    cmsStage *curves1 = nullptr, *matrix = nullptr, *curves2 = nullptr;
    if (!cmsPipelineCheckAndRetreiveStages(*lut, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                           cmsSigCurveSetElemType, &curves1, &matrix, &curves2) ||
        cmsStageInputChannels(matrix) != 3 || cmsStageOutputChannels(matrix) != 3)
        return FALSE;
    const auto* d = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix));
    cmsMAT3 m;
    std::memcpy(&m, d->Double, sizeof m);
    auto t = std::make_shared<TShaperMatrix>();
    if (Fill(*t, curves1, m, d->Offset, curves2))
        *asked = std::move(t);
    return FALSE;
}

cmsContext MakeContext() {
    static cmsPluginOptimization watch{
        {cmsPluginMagicNumber, 2060, cmsPluginOptimizationSig, nullptr}, Watch};
    cmsContext c = cmsCreateContext(&watch, nullptr);
    if (c)
        // The view says in its note why a profile is not used; LittleCMS need not tell.
        cmsSetLogErrorHandlerTHR(c, [](cmsContext, cmsUInt32Number, const char*) {});
    return c;
}

} // namespace

void* ViewColourContext() {
    static const cmsContext context = MakeContext();
    return context;
}

void* MakeViewTransform(void* in, std::uint32_t inFormat, void* out,
                        std::shared_ptr<const TShaperMatrix>& shaper) {
    shaper.reset();
    // Only the layouts ConvertRow reads are watched for.
    const bool rows = inFormat == TYPE_BGR_8 || inFormat == TYPE_BGRA_8;
    std::shared_ptr<const TShaperMatrix> seen;
    asked = rows ? &seen : nullptr;
    cmsHTRANSFORM t =
        cmsCreateTransformTHR(static_cast<cmsContext>(ViewColourContext()), in, inFormat, out,
                              TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    asked = nullptr;
    if (t)
        shaper = std::move(seen);
    return t;
}

void ConvertShaperRow(const TShaperMatrix& t, const std::uint8_t* in, int bytesPerPixel,
                      std::uint32_t* out, int count) {
    // The same fixed-point steps as LittleCMS: curves to 1.14, the matrix rounded back to
    // 1.14 and clipped to 0..1, the output curves. The products are taken modulo 2^32, as
    // LittleCMS's 32-bit arithmetic gives them.
    std::uint32_t m[3][3], add[3];
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j)
            m[c][j] = std::uint32_t(t.matrix[c][j]);
        add[c] = std::uint32_t(t.offset[c]) + 0x2000u;
    }
    const std::int32_t *inR = t.curveIn[0], *inG = t.curveIn[1], *inB = t.curveIn[2];
    const std::uint8_t *outR = t.curveOut[0], *outG = t.curveOut[1], *outB = t.curveOut[2];
    auto level = [](std::uint32_t s) {
        const std::int32_t v = std::int32_t(s) >> 14;
        return v < 0 ? 0 : v > 16384 ? 16384 : v;
    };
    for (int i = 0; i < count; ++i, in += bytesPerPixel) {
        const std::uint32_t r = std::uint32_t(inR[in[2]]), g = std::uint32_t(inG[in[1]]),
                            b = std::uint32_t(inB[in[0]]);
        const std::uint32_t R = outR[level(m[0][0] * r + m[0][1] * g + m[0][2] * b + add[0])];
        const std::uint32_t G = outG[level(m[1][0] * r + m[1][1] * g + m[1][2] * b + add[1])];
        const std::uint32_t B = outB[level(m[2][0] * r + m[2][1] * g + m[2][2] * b + add[2])];
        out[i] = (out[i] & 0xFF000000u) | R << 16 | G << 8 | B;
    }
}

void TShaperMatrix::ConvertRow(const std::uint8_t* in, int bytesPerPixel, std::uint32_t* out,
                               int count) const {
    if (UseAvx2Rows())
        ConvertShaperRowAvx2(*this, in, bytesPerPixel, out, count);
    else
        ConvertShaperRow(*this, in, bytesPerPixel, out, count);
}
