/*
 * Converts text between UTF-8, the legacy code page and UTF-16 through iconv. The public
 * conversions all go through Convert, which puts a replacement where input cannot be converted and
 * carries on, so callers get text and no error. The field functions add the cutting and zero
 * padding of fixed-size records. The code page is read from AppOptions at the time of the call,
 * not cached here.
 */
#include "Codepage.h"

#include "AppOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace dlv {
namespace {

std::string CodePageName(int cp) {
    if (cp == 936)
        return "GBK";
    if (cp == 65001)
        return "UTF-8";
    return "CP" + std::to_string(cp);
}

// iconv with replacement of what cannot be converted.
std::string Convert(std::string_view in, const std::string& from, const std::string& to, bool toAnsi) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // With no converter for this pair the input is returned unconverted.
    if (cd == (iconv_t)-1)
        return std::string(in);
    std::string out;
    std::vector<char> buf(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf.data();
        size_t dstLeft = buf.size();
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf.data(), buf.size() - dstLeft);
        if (r == (size_t)-1) {
            // The output so far is already in out and src has moved past what was consumed, so a
            // full buffer only needs another round.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input character and put a '?'.
            out += toAnsi ? "?" : "\xEF\xBF\xBD";
            size_t skip = 1;
            // The lead byte tells how long the UTF-8 character is, so it yields one replacement,
            // not one per byte: E4 B8 AD under 1251 has lead E4, skips 3 and gives a single '?'.
            if (from == "UTF-8") {
                unsigned char c = static_cast<unsigned char>(*src);
                skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            // A character cut off at the end of the input claims more bytes than remain;
            // unbounded, srcLeft would wrap around.
            skip = std::min(skip, srcLeft);
            src += skip;
            srcLeft -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

size_t CharLen(const std::string& ansi, size_t pos, int cp) {
    unsigned char c = static_cast<unsigned char>(ansi[pos]);
    if (cp == 936 && c >= 0x81 && pos + 1 < ansi.size())
        return 2;
    return 1;
}

} // namespace

int AnsiCodePage() { return AppOptions::Instance().codePage.load(); }

int SystemCodePage() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v)
            continue;
        // The first variable that is set and not empty decides, even if a later one names Chinese.
        return std::strncmp(v, "zh", 2) == 0 ? 936 : 1251;
    }
    return 1251;
}

std::string Utf8ToAnsi(std::string_view utf8) { return Convert(utf8, "UTF-8", CodePageName(AnsiCodePage()), true); }

std::string AnsiToUtf8(std::string_view ansi) {
    size_t nul = ansi.find('\0');
    if (nul != std::string_view::npos)
        ansi = ansi.substr(0, nul);
    return Convert(ansi, CodePageName(AnsiCodePage()), "UTF-8", false);
}

void ToAnsiField(std::string_view utf8, char* field, size_t size) {
    std::memset(field, 0, size);
    // Must come before the loop, where size - 1 would wrap for a zero size.
    if (size == 0)
        return;
    std::string a = Utf8ToAnsi(utf8);
    int cp = AnsiCodePage();
    size_t used = 0;
    while (used < a.size()) {
        size_t n = CharLen(a, used, cp);
        // Keeps the last byte zero and never splits a pair: three 2-byte characters in a field of
        // 4 stop at used = 2, since 2 + 2 > 3.
        if (used + n > size - 1)
            break;
        used += n;
    }
    std::memcpy(field, a.data(), used);
}

std::string FromAnsiField(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return AnsiToUtf8(std::string_view(field, n));
}

std::string Utf8ToUtf16LEBytes(std::string_view utf8) { return Convert(utf8, "UTF-8", "UTF-16LE", false); }

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::string bytes = Convert(utf8, "UTF-8", "UTF-16LE", false);
    std::u16string r(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return r;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string bytes(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = char(utf16[i] & 0xFF);
        bytes[2 * i + 1] = char(utf16[i] >> 8);
    }
    return Convert(bytes, "UTF-16LE", "UTF-8", false);
}

} // namespace dlv
