/* The second user applet: the whole sample block in place (traces rows of
 * a stride of floats). This one mutes everything above the sight sample,
 * as done to hide the direct wave. */
#include <stdint.h>

static int Stride(int n) {
    int s = 256;
    while (s < n)
        s <<= 1;
    return s;
}

__attribute__((visibility("default"))) int UserApplet2(float* samples, int traces, int sampleCount,
                                                       int currentTrace, int currentSample) {
    (void)currentTrace;
    if (!samples || traces <= 0 || sampleCount <= 0)
        return -1;
    if (currentSample < 0 || currentSample > sampleCount)
        return -2;
    const int stride = Stride(sampleCount);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < currentSample; ++s)
            samples[(int64_t)t * stride + s] = 0.0f;
    return 0;
}
