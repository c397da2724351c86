#pragma once
// Huedial: the palette setup window library. One non-modal window chooses
// the 256-colour palette radar data is drawn with: a stored colour set from
// a list, edited key colours, a grey ramp, colour-set files (.cs). On Apply
// the host gets the palette through its callback. The host loads it by name;
// everything runs on the host's GUI thread.
#include <stdint.h>
#include <wchar.h>

#if defined(HUEDIAL_BUILD)
#define HUEDIAL_API __attribute__((visibility("default")))
#else
#define HUEDIAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// palette: count entries 0x00RRGGBB, valid during the call only.
// applyToAll: 0 or 1. nameLength: characters of setName (0 with no set
// chosen); setName: the chosen set's file name, or null.
typedef void (*HuedialAppliedCallback)(const uint32_t* palette, int applyToAll, const int* nameLength,
                                       const wchar_t* setName);

// count must be 256. language: 1049 Russian, 2052 Chinese, another id
// English (the built-in Russian window when the language's resources are
// missing). Nonzero when the window was shown.
HUEDIAL_API int ShowHuedialWindow(const uint32_t* palette, int count, HuedialAppliedCallback applied, int language);
typedef int (*ShowHuedialWindowFn)(const uint32_t*, int, HuedialAppliedCallback, int);
// Cancels an open window without calling the host. Always 0.
HUEDIAL_API int CloseHuedialWindow(void);
typedef int (*CloseHuedialWindowFn)(void);

// Left from the library's template; no host uses them.
HUEDIAL_API int fnHuedial(void);
HUEDIAL_API extern int nHuedial;

#ifdef __cplusplus
}

class HUEDIAL_API CHuedial {
public:
    CHuedial();
    CHuedial& operator=(const CHuedial&);
};
#endif
