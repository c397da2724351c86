#pragma once
// What an interface language changes besides its texts: the code page of the
// ANSI text fields in files, and the fonts. The one place fonts are chosen.

namespace dlv {

// 936 (Chinese): text fields in GBK and a CJK font first, so that Chinese
// glyphs draw in every window and picture; otherwise code page 1251 and the
// fonts the program started with.
void UseInterfaceLanguage(int language);

} // namespace dlv
