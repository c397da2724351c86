/*
 * Draws a text as a link and opens its URL when the left button is released over it. Follow does
 * the opening: it emits clicked, passes the stored link through OpenLink to the shared s_opener,
 * then either marks the link visited or beeps and shows the text from ErrorText. Painting depends
 * on the hover and visited flags through TextColour, and on the font. The enter and leave handlers
 * change the hover flag and the underline, while FitToText reserves room for the underlined text.
 */
#include "HyperLink.h"

#include "MessageSink.h"
#include "StringTable.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>

namespace dlv {

std::function<int(const QUrl&)> CHyperLink::s_opener = [](const QUrl& url) {
    // 31: no application for the link's kind, the nearest reason the desktop gives.
    return QDesktopServices::openUrl(url) ? 33 : 31;
};

CHyperLink::CHyperLink(const QString& text, const QString& link, QWidget* parent)
    : QLabel(text.isEmpty() ? link : text, parent), m_strURL(link.isEmpty() ? text : link) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_strURL);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(p);
    SetUnderlineMode(-1);
    FitToText();
}

void CHyperLink::SetLink(const QString& link) {
    m_strURL = link;
    FitToText();
    setToolTip(link);
}

void CHyperLink::UseFont(bool underlined) {
    QFont f = font();
    f.setUnderline(underlined);
    setFont(f);
}

void CHyperLink::SetUnderlineMode(int mode) {
    m_nUnderline = mode;
    UseFont(mode == 1 || (mode == -1 && m_bOverControl));
    update();
}

void CHyperLink::FitToText() {
    if (!m_bAdjustToFit)
        return;
    QFont f = font();
    // Measured underlined whatever the mode, so the size still fits when hovering switches the
    // underline on.
    f.setUnderline(true);
    const QSize s = QFontMetrics(f).size(Qt::TextSingleLine, text()) + QSize(2 * margin(), 2 * margin());
    QRect r = geometry();
    const Qt::Alignment a = alignment();
    // right() is left + width - 1, hence the + 1: a control at 10, 100 wide, with a text 60 wide
    // gets x = 109 + 1 - 60 = 50, and its right edge stays at 109.
    const int x = a & Qt::AlignHCenter ? r.center().x() - s.width() / 2 : a & Qt::AlignRight ? r.right() + 1 - s.width() : r.left();
    const int y = a & Qt::AlignVCenter ? r.center().y() - s.height() / 2 : r.top();
    setFixedSize(s);
    setGeometry(x, y, s.width(), s.height());
}

QColor CHyperLink::TextColour() const { return m_bOverControl ? m_crHover : m_bVisited ? m_crVisited : m_crLink; }

void CHyperLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(TextColour());
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

void CHyperLink::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    m_bOverControl = true;
    // Mode 1 is underlined already and mode 0 must stay plain, so entering changes the font in
    // mode -1 alone.
    if (m_nUnderline == -1)
        UseFont(true);
    update();
}

void CHyperLink::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    m_bOverControl = false;
    if (m_nUnderline != 1)
        UseFont(false);
    update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Letting go outside the control cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Follow();
}

int CHyperLink::OpenLink(const QString& link) { return s_opener ? s_opener(QUrl(link)) : 0; }

void CHyperLink::Follow() {
    // Hover outranks visited in TextColour; clearing it lets the visited colour show while the
    // mouse is still over the text.
    m_bOverControl = false;
    // Sent before the opener runs, so receivers hear of the click even when opening then fails.
    emit clicked();
    const int r = OpenLink(m_strURL);
    if (r > 32) {
        m_bVisited = true;
        update();
        return;
    }
    QApplication::beep();
    ShowMessage(ErrorText(r).toStdString(), LoadString(128), MsgIcon::Warning);
}

QString CHyperLink::ErrorText(int r) {
    const char* reason = nullptr;
    switch (r) {
    case 0: reason = "The operating system is out\nof memory or resources."; break;
    case 2: reason = "The specified file was not found."; break;
    case 3: reason = "The specified path was not found."; break;
    case 5: reason = "The operating system denied\naccess to the specified file."; break;
    case 8: reason = "There was not enough memory to complete the operation."; break;
    case 11: reason = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: reason = "A sharing violation occurred. "; break;
    case 27: reason = "The filename association is\nincomplete or invalid."; break;
    case 28: reason = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: reason = "The DDE transaction failed."; break;
    case 30: reason = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."; break;
    case 31: reason = "There is no application associated\nwith the given filename extension."; break;
    case 32: reason = "The specified dynamic-link library was not found."; break;
    default: break;
    }
    // Codes without a text of their own are shown by number: 1 gives "Unknown Error (1) occurred."
    const QString why = reason ? QString::fromLatin1(reason) : QStringLiteral("Unknown Error (%1) occurred.").arg(r);
    return QStringLiteral("Unable to open hyperlink:\n\n") + why;
}

} // namespace dlv
