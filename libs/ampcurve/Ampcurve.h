#pragma once
// Ampcurve: the gain-profile library. One gain profile per process, edited
// in one window over a live trace, kept in ".ac" files and read back by the
// host as gain factors. Every export runs on the host's GUI thread.
#ifdef __cplusplus
extern "C" {
#endif

#if defined(AMPCURVE_BUILD)
#define AMPCURVE_API __attribute__((visibility("default")))
#else
#define AMPCURVE_API
#endif

// Called with no arguments after every finished change of the profile.
typedef void (*ProfileChangedCallback)(void);

// Creates the window on the first call (parent: the host's QWidget, or
// null), then sizes, moves and shows it. Always 0.
AMPCURVE_API int acShowWindow(int x, int y, int width, int height, int timeRangeNs, double permittivity,
                              void* parent, bool createApplication);
// 3 without a window, else 0.
AMPCURVE_API int acSetTrace(const float* samples, int count);
// path: UTF-16, zero-terminated. 0 loaded, 1 the file cannot be opened or
// holds no usable profile (nothing changes then).
AMPCURVE_API int acLoadProfile(const char16_t* path);
// 0 written, 2 it cannot be written (an old file stays whole).
AMPCURVE_API int acSaveProfile(const char16_t* path);
AMPCURVE_API double acGetGainVal(int sample, int count);
AMPCURVE_API void acSetProfileChangedCallback(ProfileChangedCallback callback);
// 1 when the window exists and is visible.
AMPCURVE_API int getWindowState(void);
AMPCURVE_API void acCloseWindow(void);
// out: frame x, y, client width, height. 3 without a window, else 0.
AMPCURVE_API int acGetWindowParameters(int out[4]);
// 0 Russian, 1 English, 2 Chinese; 4 for another index once a window exists.
AMPCURVE_API int acSetLanguage(int index);

#ifdef __cplusplus
}
#endif
