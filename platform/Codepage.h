#pragma once
// Text fields that files and wire records keep as ANSI bytes of the legacy
// code page (the system's: 936 under a Chinese locale, else 1251) are
// converted at the file boundary. In memory all text is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace dlv {

// The code page of ANSI fields (AppOptions holds the choice).
int AnsiCodePage();
// The system's code page by the locale (LC_ALL, LC_CTYPE, LANG): 936 for
// Chinese, else 1251. The interface language never changes it, since files
// written under one language are read under another.
int SystemCodePage();

// UTF-8 to the code page; characters the code page lacks become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Code page to UTF-8; stops at the first NUL.
std::string AnsiToUtf8(std::string_view ansi);

// Writes text as a zero-padded ANSI field of size bytes, cut on a character
// boundary so that at least one NUL remains when the text is shorter than the
// field, as the original did (size - 1 bytes at most).
void ToAnsiField(std::string_view utf8, char* field, size_t size);
// Reads a zero-padded ANSI field (not necessarily NUL-terminated).
std::string FromAnsiField(const char* field, size_t size);

// UTF-16 little-endian text (wchar_t on Windows) to and from UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The bytes of a UTF-16 little-endian text file (no byte-order mark).
std::string Utf8ToUtf16LEBytes(std::string_view utf8);

} // namespace dlv
