/*
 * Serves the map page and its assets to the web engine under a private scheme. ServePage stores
 * the page text in a handler attached to the profile; requestStarted answers map.html from that
 * text and other /Leaflet/ paths from Qt resources. The text must be stored before the page is
 * loaded, since a request gets whatever is held at that moment.
 */
#include "PageScheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace cartolo {

namespace {

// Schemes must be known before the application object exists: the library
// registers its own when it is loaded.
struct RegisterScheme {
    RegisterScheme() {
        QWebEngineUrlScheme s(kPageScheme);
        // Path syntax has no host part, so what follows the scheme is all path, as requestStarted
        // expects.
        s.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                   QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(s);
    }
} registerScheme;

class PageHandler : public QWebEngineUrlSchemeHandler {
public:
    QString page;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = job->requestUrl().path();
        QByteArray body, mime;
        if (path == QLatin1String("/Leaflet/map.html")) {
            body = page.toUtf8();
            mime = "text/html";
        } else if (path.startsWith(QLatin1String("/Leaflet/")) && !path.contains(QLatin1String(".."))) {
            // A leading colon names a Qt resource: /Leaflet/a.js is read from :/Leaflet/a.js.
            QFile f(QLatin1Char(':') + path);
            if (!f.open(QIODevice::ReadOnly)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            body = f.readAll();
            mime = path.endsWith(QLatin1String(".js"))    ? "application/javascript"
                   : path.endsWith(QLatin1String(".css")) ? "text/css"
                   : path.endsWith(QLatin1String(".ico")) ? "image/x-icon"
                                                          : "image/png";
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job reads the buffer after this method returns, so it can't be a local; as a child
        // of the job it is freed with it.
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }
};

} // namespace

void ServePage(QWebEngineProfile* profile, const QString& text) {
    // The profile returns a const pointer. The cast gives null when no handler is installed yet,
    // so the first call creates one and later calls only replace its text.
    auto* handler = const_cast<PageHandler*>(
        dynamic_cast<const PageHandler*>(profile->urlSchemeHandler(kPageScheme)));
    if (!handler) {
        handler = new PageHandler;
        handler->setParent(profile);
        profile->installUrlSchemeHandler(kPageScheme, handler);
    }
    handler->page = text;
}

} // namespace cartolo
