#include "InterfaceLanguage.h"

#include "AppOptions.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace dlv {

void UseInterfaceLanguage(int language) {
    AppOptions::Instance().codePage = language == 936 ? 936 : 1251;
    // Other languages leave the start-up font alone: setting it anew, even to
    // the same font, reaches every widget and changed what the windows draw.
    if (language != 936 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A family the requested font lacks a glyph of is looked up in the
    // application font's families, so one CJK family there serves every font
    // the windows and pictures name (Times New Roman, Arial, Small Fonts).
    static const QFont started = QApplication::font();
    static const QString cjk = QStringLiteral("Noto Sans CJK SC");
    QFont f = started;
    if (language == 936 && QFontDatabase::hasFamily(cjk)) {
        QStringList families = started.families();
        if (families.isEmpty())
            families << started.family();
        families.prepend(cjk);
        f.setFamilies(families);
    }
    QApplication::setFont(f);
}

} // namespace dlv
