/*
 * Moves application settings between the profile store and plain structures, with most section and
 * key names looked up in the string table by number. Start-up values are read in one pass, while
 * the folder and the window placement have read and write pairs that must agree on their names.
 * The command line scan stands apart and depends only on its arguments.
 */
#include "AppSettings.h"

#include "DocumentsFolder.h"
#include "Settings.h"
#include "StringTable.h"

namespace dlv {

std::string SettingName(unsigned id) { return LoadString(id); }

namespace {
int Int(unsigned section, unsigned key, int def) { return GetProfileInt(SettingName(section), SettingName(key), def); }
} // namespace

StartupSettings ReadStartupSettings() {
    StartupSettings s;
    s.nCurLang = Int(51473, 51900, 1049);
    s.strGprFolder = ReadGprFolder();
    s.nMarginBottom = Int(51473, 51497, 0);
    s.nMarginRight = Int(51473, 51498, 0);
    s.nMarginLeft = Int(51473, 51499, 0);
    s.nMarginTop = Int(51473, 51500, 0);
    s.bIronSeek = Int(51473, 51831, 0) != 0;
    s.bPrintTable = Int(51473, 51948, 1) != 0;
    s.bPrintScale = Int(51473, 32962, 1) != 0;
    s.bPrintFlipDib = Int(51473, 32963, 0) != 0;
    s.bDataOnDisk = Int(51472, 51501, 0) != 0;
    s.nProfFormat = Int(51471, 51722, 1);
    s.nCompressorType = Int(51471, 51895, 3);
    return s;
}

std::string ReadGprFolder() {
    // The default goes through LinuxFolder like a stored value, so callers get the converted form
    // in both cases.
    return LinuxFolder(GetProfileString(SettingName(51467), SettingName(32981), "C:\\"));
}

void WriteGprFolder(const std::string& folder) { WriteProfileString(SettingName(51467), SettingName(32981), folder); }

WindowPlacement ReadMainWindowPlacement() {
    const std::string sec = SettingName(51473);
    WindowPlacement p;
    p.height = GetProfileInt(sec, "HeightMainWindow", 600);
    p.width = GetProfileInt(sec, "WidthMainWindow", 800);
    p.left = GetProfileInt(sec, "LeftMainWindow", 0);
    p.top = GetProfileInt(sec, "TopMainWindow", 0);
    return p;
}

void WriteMainWindowPlacement(const WindowPlacement& p) {
    const std::string sec = SettingName(51473);
    WriteProfileInt(sec, "HeightMainWindow", p.height);
    WriteProfileInt(sec, "WidthMainWindow", p.width);
    WriteProfileInt(sec, "LeftMainWindow", p.left);
    WriteProfileInt(sec, "TopMainWindow", p.top);
}

// For {"a.dat", "/Split", "b.dat"} both firstArg and fileToOpen are a.dat, and b.dat is not looked
// at. /DataOut lets the scan go on.
CommandLine ScanCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    if (argc > 0)
        c.firstArg = argv[0];
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "/Split") {
            // Splits the file of the first argument, wherever the switch stands.
            c.bSplit = true;
            break;
        }
        if (a == "/DataOut") {
            c.bDataOut = true;
            continue;
        }
        // Flags look like "/Embedding" or "-x"; Linux paths also start with '/'.
        const bool flag = a.empty() || a[0] == '-' ||
                          (a[0] == '/' && a.find_first_of("/.", 1) == std::string::npos);
        // "/home/a.gpr" has a second slash and counts as a path, but a bare "/data" counts as a
        // flag. Later paths do not replace the first.
        if (!flag && c.fileToOpen.empty())
            c.fileToOpen = a;
    }
    return c;
}

} // namespace dlv
