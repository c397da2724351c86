#pragma once
// What the application object reads from its settings at start-up, with the
// section and value names of the string table.
#include <string>

namespace dlv {

struct StartupSettings {
    int nCurLang = 1049;
    std::string strGprFolder = "C:\\";
    int nMarginBottom = 0, nMarginRight = 0, nMarginLeft = 0, nMarginTop = 0;
    bool bIronSeek = false;
    bool bPrintTable = true;
    bool bPrintScale = true;
    bool bPrintFlipDib = false;
    bool bDataOnDisk = false;
    int nProfFormat = 1;
    int nCompressorType = 3;
};

// Names by string id ("SectView", "CurLang", ...).
std::string SettingName(unsigned id);

StartupSettings ReadStartupSettings();
// "ProfSection"/"GPRFolder", the folder the open dialog starts in.
std::string ReadGprFolder();
void WriteGprFolder(const std::string& folder);

// Main window placement, section "SectView".
struct WindowPlacement {
    int left = 0, top = 0, width = 800, height = 600;
};
WindowPlacement ReadMainWindowPlacement();
void WriteMainWindowPlacement(const WindowPlacement& p);

// Start-up switches of the command line (arguments without the program name).
struct CommandLine {
    std::string firstArg; // empty when none
    bool bSplit = false;
    bool bDataOut = false;
    std::string fileToOpen; // the first argument that is no switch
};
CommandLine ScanCommandLine(int argc, const char* const* argv);

} // namespace dlv
