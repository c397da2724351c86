#pragma once
// Cartolo: the map window library. One map window per process with tracks,
// labels, a cursor point and an offline tile cache, driven through plain C
// functions on the host's GUI thread. Every function that answers an int
// answers -10 before cartolo_Init.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CARTOLO_BUILD)
#define CARTOLO_API __attribute__((visibility("default")))
#else
#define CARTOLO_API
#endif

// FILETIME halves: 100-ns ticks since 1601-01-01 UTC. COLORREF: 0x00BBGGRR.
// Native windows are X11 window ids (WId). Strings: UTF-16, zero-terminated.
typedef void (*UserClickLabelCallback)(uint32_t timeLo, uint32_t timeHi, double lon, double lat);
typedef void (*UserClickMapCallback)(uint32_t timeLo, uint32_t timeHi, double lon, double lat, int track);
typedef void (*UserCloseTheWindowCallback)(void);

CARTOLO_API uintptr_t cartolo_Init(void);
CARTOLO_API int cartolo_Deinit(void);

CARTOLO_API void cartolo_showMap(void);
CARTOLO_API void cartolo_closeMapWindow(void);
CARTOLO_API bool cartolo_isWindowVisible(void);
CARTOLO_API void cartolo_redrawMap(void);
CARTOLO_API void cartolo_clearMemory(void);
CARTOLO_API void cartolo_checkIfOnline(void);
CARTOLO_API int cartolo_setMapWindowGeometry(int x, int y, int w, int h);
CARTOLO_API int cartolo_getWindowParameters(int* x, int* y, int* w, int* h);
CARTOLO_API int cartolo_setMapWindowParent(uintptr_t owner);
CARTOLO_API void cartolo_setLanguage(int lang);
CARTOLO_API void cartolo_setProvider(int provider);
CARTOLO_API int cartolo_getProvider(void);
// 0, -1 for an empty text, -2 when the folder cannot be written (kept anyway).
CARTOLO_API int cartolo_setLocalTilesFolder(const char16_t* folder);
CARTOLO_API void cartolo_setForceOffline(bool on);
CARTOLO_API void cartolo_setOverwriteTiles(bool on);
CARTOLO_API void cartolo_setMaxNativeZoom(int zoom);
CARTOLO_API void cartolo_setMaxZoom(int zoom);
CARTOLO_API void cartolo_setMinZoom(int zoom);
CARTOLO_API void cartolo_setMapView(double lon, double lat, int zoom);
CARTOLO_API void cartolo_goHome(void);
// fitMap 0 stays, 1 pans to the last point, 2 fits all. Track index or -1.
CARTOLO_API int cartolo_setGpsFile(const char16_t* path, int fitMap, bool showPath, bool isActive);
CARTOLO_API void cartolo_setPathVisible(int track, bool visible, int fitMap);
CARTOLO_API bool cartolo_setPathActive(int track, bool active);
CARTOLO_API void cartolo_setMultiActivePathes(bool on);
CARTOLO_API void cartolo_setColorActiveTrack(uint32_t colour);
CARTOLO_API void cartolo_setColorActiveTrackSelectFragment(uint32_t colour);
CARTOLO_API void cartolo_setColorPassiveTrack(uint32_t colour);
CARTOLO_API void cartolo_setColorPassiveTrackSelectFragment(uint32_t colour);
CARTOLO_API void cartolo_selectTracePartDate(uint32_t startLo, uint32_t startHi, uint32_t endLo, uint32_t endHi,
                                             int fitMap);
CARTOLO_API void cartolo_clearSelecionPath(void);
CARTOLO_API int cartolo_showPointDate(int track, uint32_t timeLo, uint32_t timeHi, bool pan);
CARTOLO_API int cartolo_showPointXY(double lon, double lat, bool pan);
CARTOLO_API void cartolo_clearSelecionPoint(void);
CARTOLO_API void cartolo_setLabelDate(uint32_t timeLo, uint32_t timeHi, uint32_t colour, const char16_t* text,
                                      int type, int flag);
CARTOLO_API void cartolo_setLabelXY(double lon, double lat, uint32_t colour, const char16_t* text, int type,
                                    int flag);
CARTOLO_API int cartolo_deleteLabelDate(uint32_t timeLo, uint32_t timeHi, int type);
CARTOLO_API int cartolo_deleteLabelXY_Cartolo(double lon, double lat, int type);
CARTOLO_API void cartolo_clearLabels(int type);
CARTOLO_API int cartolo_setTracePoint(int track, const char16_t* line, int mode);
CARTOLO_API void cartolo_stopDrawingRealTime(void);
CARTOLO_API bool cartolo_setWriteLog(bool enable, const char16_t* path);
// Each setter answers the pointer it stored.
CARTOLO_API intptr_t cartolo_setUserClickLabelCallback(UserClickLabelCallback fn);
CARTOLO_API intptr_t cartolo_setUserDblClickLabelCallback(UserClickLabelCallback fn);
CARTOLO_API intptr_t cartolo_setUserClickMapCallback(UserClickMapCallback fn);
CARTOLO_API intptr_t cartolo_setUserDblClickMapCallback(UserClickMapCallback fn);
CARTOLO_API intptr_t cartolo_setUserCloseTheWindowCallback(UserCloseTheWindowCallback fn);

#ifdef __cplusplus
}
#endif
