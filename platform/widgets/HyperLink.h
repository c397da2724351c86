#pragma once
// CHyperLink: a text that opens its link (a web address or a "mailto:"
// address) in the desktop's handler when clicked. Link, visited and hover
// colours, a hand cursor, underlining by mode and the link as its tooltip.
// The link is handed to the desktop as a URL, never put on a command line.
#include <QColor>
#include <QLabel>
#include <QUrl>

#include <functional>

namespace dlv {

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    // An empty link takes the text, an empty text the link.
    explicit CHyperLink(const QString& text, const QString& link = {}, QWidget* parent = nullptr);

    void SetLink(const QString& link);
    QString GetLink() const { return m_strURL; }
    // -1 underlined while the mouse is over it, 1 always, 0 never.
    void SetUnderlineMode(int mode);
    int UnderlineMode() const { return m_nUnderline; }
    bool Visited() const { return m_bVisited; }
    // Sizes the control to its text in the underlined font, keeping its left
    // edge, centre or right edge as it is aligned.
    void FitToText();
    // The colour the text is drawn in now.
    QColor TextColour() const;

    // Opens the link: a result above 32 is success, else a code of
    // ErrorText. The opener is replaced by tests.
    static int OpenLink(const QString& link);
    static std::function<int(const QUrl&)> s_opener;
    // "Unable to open hyperlink:" and the reason for result r.
    static QString ErrorText(int r);
    // Opens the link as a click does: marks it visited, or warns.
    void Follow();

    QColor m_crLink{0, 0, 238}, m_crVisited{85, 26, 139}, m_crHover{255, 0, 0};

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void UseFont(bool underlined);

    bool m_bOverControl = false, m_bVisited = false;
    int m_nUnderline = -1;
    bool m_bAdjustToFit = true;
    QString m_strURL;
};

} // namespace dlv
