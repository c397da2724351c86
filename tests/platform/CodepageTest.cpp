#include "AppOptions.h"
#include "Codepage.h"
#include "FileTime.h"
#include "TestEnv.h"

#include <cstring>

using namespace dlv;

TEST(Codepage, Cp1251FieldsRoundTripAndCutOnCharacterBoundary) {
    char field[40];
    ToAnsiField("Оператор", field, sizeof field);
    // CP1251: one byte a letter; 'О' is 0xCE.
    EXPECT_EQ(uint8_t(field[0]), 0xCE);
    EXPECT_EQ(std::strlen(field), 8u);
    EXPECT_EQ(FromAnsiField(field, sizeof field), "Оператор");

    std::string longText(60, 'x');
    ToAnsiField(longText, field, sizeof field);
    EXPECT_EQ(std::strlen(field), 39u); // one NUL always remains

    // A field filled to the end without NUL still reads safely.
    std::memset(field, 'A', sizeof field);
    EXPECT_EQ(FromAnsiField(field, sizeof field), std::string(40, 'A'));
}

TEST(Codepage, Gbk936DoesNotSplitADoubleByteCharacter) {
    AppOptions::Instance().codePage = 936;
    char field[4];
    ToAnsiField("中文字", field, sizeof field); // 6 bytes in GBK; 3 fit, so only one character
    EXPECT_EQ(std::strlen(field), 2u);
    EXPECT_EQ(FromAnsiField(field, sizeof field), "中");
    AppOptions::Instance().codePage = 1251;
}

TEST(Codepage, Utf16RoundTrip) {
    std::u16string w = Utf8ToUtf16("Профиль 1");
    EXPECT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], u'П');
    EXPECT_EQ(Utf16ToUtf8(w), "Профиль 1");
}

TEST(FileTime, EpochsAndHalves) {
    using namespace std::chrono;
    EXPECT_EQ(ToFileTime(system_clock::time_point{}), kFileTimeUnixEpoch);
    FileTime ft = ToFileTime(system_clock::time_point{seconds(1'000'000'000)});
    EXPECT_EQ(ft, kFileTimeUnixEpoch + 10'000'000LL * 1'000'000'000LL);
    EXPECT_EQ(Join(Split(ft)), ft);
    EXPECT_EQ(duration_cast<seconds>(FromFileTime(ft).time_since_epoch()).count(), 1'000'000'000);
}
