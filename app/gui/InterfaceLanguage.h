#pragma once
// What an interface language changes besides its texts: the fonts. The one
// place fonts are chosen.

namespace dlv {

// 936 (Chinese): a CJK font first, so that Chinese glyphs draw in every
// window and picture; otherwise the fonts the program started with. The code
// page of text fields is the system's, whatever the language.
void UseInterfaceLanguage(int language);

} // namespace dlv
