#pragma once
// Ampdial: the gain setup window library. One non-modal window shapes one
// amplitude factor per sample of a host's trace (linear, exponential or
// through user points in dB), previews the trace multiplied by them, keeps
// them in ".ad" files and hands them back on Apply. The host loads it by
// name; everything runs on the host's GUI thread.
#if defined(AMPDIAL_BUILD)
#define AMPDIAL_API __attribute__((visibility("default")))
#else
#define AMPDIAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Called on Apply with the number of factors written.
typedef void (*AmpdialAppliedCallback)(int count);

// gainsIn and trace may be null (factor 1, a flat trace); gainsOut may be
// null; maxOut and applied must not. language: 1049 Russian, 2052 Chinese,
// another id English (the built-in Russian window when the language's
// resources are missing). Nonzero when the window was shown.
AMPDIAL_API int ShowAmpdialWindow(const float* gainsIn, float* gainsOut, const float* trace, int count,
                                  float* maxOut, AmpdialAppliedCallback applied, int language);
typedef int (*ShowAmpdialWindowFn)(const float*, float*, const float*, int, float*, AmpdialAppliedCallback, int);
// Cancels an open window. Always 0.
AMPDIAL_API int CloseAmpdialWindow(void);
typedef int (*CloseAmpdialWindowFn)(void);

// Left from the library's template; no host uses them.
AMPDIAL_API int fnAmpdial(void);
AMPDIAL_API extern int nAmpdial;

#ifdef __cplusplus
}

class AMPDIAL_API CAmpdial {
public:
    CAmpdial();
    CAmpdial& operator=(const CAmpdial&);
};
#endif
