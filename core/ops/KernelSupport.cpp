/*
 * Keeps one program-wide flag that picks the AVX2 or the baseline row functions, and checks pixel
 * sizes for the kernels. The flag starts from what the processor supports; UseKernelIsa may change
 * it later, which should not happen while a kernel runs.
 */
#include "ops/KernelSupport.h"

#include "base/Exception.h"
#include "base/Work.h"
#include "ops/Kernels.h"

#include <string>

namespace {

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool useAvx2 = ProcessorHasAvx2();

} // namespace

void CheckBytesPerPixel(const ConstByteRaster& r, const char* operation) {
    if (r.BytesPerPixel != 1 && r.BytesPerPixel != 3 && r.BytesPerPixel != 4)
        throw Exception(std::string(operation) + ": pictures of " +
                        std::to_string(r.BytesPerPixel) +
                        " bytes per pixel are not supported (1, 3 or 4)");
}

bool UseAvx2Rows() {
    return useAvx2;
}

KernelIsa ActiveKernelIsa() {
    return useAvx2 ? KernelIsa::Avx2 : KernelIsa::Baseline;
}

bool KernelIsaAvailable(KernelIsa isa) {
    // Asks the processor, not the flag, so AVX2 can be chosen again after a switch to the
    // baseline.
    return isa == KernelIsa::Baseline || ProcessorHasAvx2();
}

void UseKernelIsa(KernelIsa isa) {
    if (!KernelIsaAvailable(isa))
        throw Exception("this processor does not support AVX2");
    useAvx2 = isa == KernelIsa::Avx2;
}
