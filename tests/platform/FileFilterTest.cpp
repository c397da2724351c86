// File dialog filters: the Windows forms of the system's texts become Qt's.
#include "FileFilter.h"

#include <gtest/gtest.h>

using dlv::DialogFilter;

// Semicolons become spaces and name|pattern pairs are joined by ";;". A pattern part takes the
// place of the one in the name: "DZT (*.dzt)|*.dzt;*.DZT||" gives "DZT (*.dzt *.DZT)".
TEST(FileFilter, WindowsFormsBecomeQtFilters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Delvora32 Files (*.gpr2;*.gpr;*.gprx)", "Delvora32 Files (*.gpr2 *.gpr *.gprx)"},
        {"Все файлы (*.*)", "Все файлы (*.*)"},
        {"SEG-Y (*.sgy; *.segy)", "SEG-Y (*.sgy *.segy)"},
        {"Профили|*.gpr2;*.gpr|Все файлы (*.*)|*.*||", "Профили (*.gpr2 *.gpr);;Все файлы (*.*)"},
        {"DZT (*.dzt)|*.dzt;*.DZT||", "DZT (*.dzt *.DZT)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogFilter(c.in), c.out) << c.in;
    // The overload for a list makes one filter of each element.
    EXPECT_EQ(DialogFilter({"A (*.a;*.b)", "Все файлы (*.*)"}), "A (*.a *.b);;Все файлы (*.*)");
}
