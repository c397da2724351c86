/* A user applet that fails: it leaves a ramp in the trace and reports -7,
 * as an applet does that gives up half-way. */
#include <stdint.h>

__attribute__((visibility("default"))) int UserApplet(int samples, float* trace, uint32_t timeLow,
                                                      uint32_t timeHigh, int channel) {
    (void)timeLow;
    (void)timeHigh;
    (void)channel;
    for (int i = 0; i < samples; ++i)
        trace[i] = (float)i;
    return -7;
}
