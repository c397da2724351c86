#include "InterfaceLanguage.h"

#include "AppOptions.h"
#include "Codepage.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace dlv {

void UseInterfaceLanguage(int language) {
    // The files' text follows the system, not the language of the windows.
    AppOptions::Instance().codePage = SystemCodePage();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Other languages leave the start-up font alone unless the Chinese one
    // changed it: setting it anew, even to the same font, reaches every
    // widget and changed what the windows draw.
    static const QFont started = QApplication::font();
    static bool changed = false;
    static const QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (language != 936 || !QFontDatabase::hasFamily(cjk)) {
        if (changed)
            QApplication::setFont(started);
        changed = false;
        return;
    }
    // A family the requested font lacks a glyph of is looked up in the
    // application font's families, so one CJK family there serves every font
    // the windows and pictures name (Times New Roman, Arial, Small Fonts).
    QFont f = started;
    QStringList families = started.families();
    if (families.isEmpty())
        families << started.family();
    families.prepend(cjk);
    f.setFamilies(families);
    QApplication::setFont(f);
    changed = true;
}

} // namespace dlv
