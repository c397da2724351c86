#pragma once
// The working palette of the palette and colour-levels windows: what the
// owner hands them and gets back on Apply. Key editing and colour-set files
// are shared by both windows.
#include "ColorSet.h"

#include <QColor>

#include <cstdint>
#include <string>

class QWidget;

namespace dlv {

struct PaletteHolder {
    uint32_t palette[256] = {};   // 0x00RRGGBB
    uint16_t palette16[256] = {}; // RGB565
    std::string colorTable = kDefaultColorName;
    int white = 300, black = 300;     // levels 1..1000
    int minimum = 0, maximum = 0;     // amplitude range

    // The grey palette under the name "DefaultColor".
    void LoadGrey();
    void SetKeys(const ColorSetKeys& keys) { PaletteFromKeys(keys, palette, palette16); }
    ColorSetKeys Keys() const { return KeysFromPalette(palette); }
};

// A key (0x00BBGGRR) as a colour and back.
inline QColor KeyColor(uint32_t key) { return QColor(int(key & 0xFF), int((key >> 8) & 0xFF), int((key >> 16) & 0xFF)); }
inline uint32_t ColorKey(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }
// A palette entry (0x00RRGGBB) as a colour.
inline QColor EntryColor(uint32_t e) { return QColor::fromRgb(e & 0xFFFFFF); }

namespace colorsets {
// The file filter of the colour-set dialogs.
std::string Filter();
// Asks for a set and loads it into holder (keys, palette, name := path).
// A refused file is reported and changes nothing. The chosen path, or empty.
std::string Open(PaletteHolder& holder, const std::string& proposal, const std::string& folder = {});
// Asks for a file name and writes the holder's keys; reported when it
// cannot be written. The written path, or empty.
std::string Save(PaletteHolder& holder, const std::string& proposal, const std::string& folder = {});
// The colour chooser preset with key k; on OK the key and the palette change.
bool EditKey(QWidget* parent, PaletteHolder& holder, int k);
} // namespace colorsets

} // namespace dlv
