// Set-up shared by every fuzz target, run once before the first input: the pixel work runs on
// the calling thread alone. Fuzzing runs many processes side by side, each of which would
// otherwise start a pool of work threads per call and share tiny pictures over all cores;
// the result of any piece of work is the same for any number of threads.

#include "base/Parallel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetWorkThreads(1);
    return 0;
}
