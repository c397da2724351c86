/* The user applet: one trace in place. This one removes the trace's mean
 * level, the commonest extra step of a survey's own processing. */
#include <stdint.h>

__attribute__((visibility("default"))) int UserApplet(int samples, float* trace, uint32_t timeLow,
                                                      uint32_t timeHigh, int channel) {
    (void)timeLow;
    (void)timeHigh;
    (void)channel;
    if (samples <= 0 || !trace)
        return -1;
    double sum = 0;
    for (int i = 0; i < samples; ++i)
        sum += trace[i];
    const float mean = (float)(sum / samples);
    for (int i = 0; i < samples; ++i)
        trace[i] -= mean;
    return 0;
}
