/*
 * Builds a queue of tile addresses with matching file paths, then works through it one request at
 * a time. loadTiles fills the queue and starts downloadNext; each reply comes to onResult, which
 * stores the tile and schedules the next download after delayMs. The shared index and currentPath
 * are right only because a single request is under way, so parallel downloads would need a path
 * per reply.
 */
#include "LoaderTiles.h"

#include "TileMath.h"

#include "FileUtil.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

namespace cartolo {

LoaderTiles::LoaderTiles() { connect(&manager, &QNetworkAccessManager::finished, this, &LoaderTiles::onResult); }

// Counts the tiles loadTiles would queue. A nonzero upPredel stops the walk as soon as the count
// reaches it and gives 1111111: with 500, the result is at most 499 or that marker. Zero means no
// limit.
int LoaderTiles::caclCountTiles(double startLatY, double startLngX, double endLatY, double endLngX, int startZoom,
                                int endZoom, int crntZoom, bool blOverwrite, QString folderForTiles, int upPredel) {
    int count = 0;
    bool over = false;
    ForEachTile({startLatY, startLngX, endLatY, endLngX, startZoom, endZoom, crntZoom}, [&](int z, int x, int y) {
        if (blOverwrite || !QFileInfo::exists(TilePath(folderForTiles, z, x, y)))
            ++count;
        if (upPredel != 0 && count >= upPredel) {
            over = true;
            return false;
        }
        return true;
    });
    return over ? 1111111 : count;
}

void LoaderTiles::loadTiles(double startLatY, double startLngX, double endLatY, double endLngX, int startZoom,
                            int endZoom, int crntZoom, bool blOverwrite, QString folderForTiles, QString urlZXY) {
    blFinished = false;
    urls.clear();
    paths.clear();
    index = total = loaded = 0;
    QString tmpl = urlZXY;
    // Numbered markers let arg() fill z, x and y by number, wherever they stand in the address:
    // {z}/{y}/{x} becomes %1/%3/%2, and z=3, x=4, y=2 give 3/2/4.
    tmpl.replace(QLatin1String("{z}"), QLatin1String("%1"))
        .replace(QLatin1String("{x}"), QLatin1String("%2"))
        .replace(QLatin1String("{y}"), QLatin1String("%3"))
        .replace(QLatin1String("{s}"), QLatin1String("a"));
    ForEachTile({startLatY, startLngX, endLatY, endLngX, startZoom, endZoom, crntZoom}, [&](int z, int x, int y) {
        const QString path = TilePath(folderForTiles, z, x, y);
        if (blOverwrite || !QFileInfo::exists(path)) {
            urls.append(tmpl.arg(z).arg(x).arg(y));
            paths.append(path);
        }
        return true;
    });
    index = 0;
    loaded = 0;
    total = int(urls.size());
    if (total > 0) {
        Q_EMIT progress(0, total);
        downloadNext();
    } else {
        qDebug() << "nothing to load";
        // An empty queue still emits the closing signals, so a listener waiting for the end is
        // released.
        Q_EMIT finishLoadingTiles(-1, 0, 0);
        Q_EMIT progress(0, 0);
    }
}

void LoaderTiles::downloadNext() {
    if (index < 0 || index >= urls.size() || urls[index].isEmpty() || paths[index].isEmpty())
        return;
    currentPath = paths[index];
    qDebug() << "downloading" << currentPath << urls[index];
    QDir().mkpath(QFileInfo(currentPath).absolutePath());
    // The braces are needed: with parentheses the line would declare a function.
    QNetworkRequest request{QUrl(urls[index])};
    request.setRawHeader("User-Agent", kUserAgent);
    reply = manager.get(request);
}

void LoaderTiles::stopLoading(bool abort) {
    blFinished = true;
    // An aborted reply still emits finished, so onResult runs, sees blFinished and sends the
    // closing signals.
    if (abort && reply && reply->isRunning())
        reply->abort();
}

void LoaderTiles::onResult(QNetworkReply* r) {
    // A reply must not be deleted directly inside a slot handling its finished signal, hence
    // deleteLater.
    r->deleteLater();
    if (r == reply)
        reply = nullptr;
    if (r->error() != QNetworkReply::NoError) {
        qDebug() << "ERROR" << r->errorString();
    } else {
        // A tile is whole or absent: the page must never read half a file.
        const QByteArray tile = r->readAll();
        if (dlv::WriteFileAtomically(currentPath.toStdString(), std::string_view(tile.constData(), size_t(tile.size()))))
            qDebug() << "Downloading is completed";
        ++loaded;
    }
    // Failed tiles advance progress too. With 10 queued and 3 network errors it reaches 10 of 10,
    // then finishLoadingTiles reports 7 of 10 and progress closes with 7, 7.
    Q_EMIT progress(index + 1, total);
    ++index;
    if (index < urls.size() && !blFinished) {
        QTimer::singleShot(delayMs, this, &LoaderTiles::downloadNext);
    } else {
        blFinished = true;
        qDebug() << "скачали " << loaded;
        Q_EMIT finishLoadingTiles(-1, loaded, total);
        Q_EMIT progress(loaded, loaded);
    }
}

} // namespace cartolo
