#pragma once
// The Chinese resource library: the program's texts in Simplified Chinese
// under the program's own string ids. The program finds DlvLoadString by name
// after loading the library from its folder; the other exports are the
// library's trivial ones and are not used.

#define DLV_CHS_EXPORT __attribute__((visibility("default")))

class DLV_CHS_EXPORT CDelvora32chs {
public:
    CDelvora32chs();
    CDelvora32chs& operator=(const CDelvora32chs&);
};

extern DLV_CHS_EXPORT int nDelvora32chs;
DLV_CHS_EXPORT int fnDelvora32chs();

// The host's string lookup: the text of id in UTF-8, nullptr for an id the
// library does not hold (the host then shows its own text).
extern "C" DLV_CHS_EXPORT const char* DlvLoadString(unsigned id);
