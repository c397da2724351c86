#pragma once
// Numeric command ids, as the menus, toolbars and accelerators carry them.
namespace dlv::cmd {
inline constexpr unsigned kFileNew = 57600;
inline constexpr unsigned kFileOpen = 57601;
inline constexpr unsigned kFileSave = 57603;
inline constexpr unsigned kFileSaveAs = 57604;
inline constexpr unsigned kFileMru1 = 57616; // 57616..57623
inline constexpr unsigned kAppExit = 57665;
inline constexpr unsigned kEditUndo = 57643;
inline constexpr unsigned kEditRedo = 57644;
inline constexpr unsigned kViewToolbar = 59392;
inline constexpr unsigned kViewStatusBar = 59393;
inline constexpr unsigned kViewSlideBar = 32893;
inline constexpr unsigned kViewProcBar = 32909;
inline constexpr unsigned kViewEventLog = 32945;
inline constexpr unsigned kWindowTileVert = 57652;
inline constexpr unsigned kWindowTileHorz = 57651;
inline constexpr unsigned kWindowTile = 272;
inline constexpr unsigned kSetPort = 32866;
inline constexpr unsigned kScriptCombo = 234;
inline constexpr unsigned kFollowClient = 2011;
// Only in builds with DLV_APP_TEST_COMMANDS: a command that faults on purpose.
inline constexpr unsigned kTestFault = 33998;
} // namespace dlv::cmd
