#pragma once
// The downloader of the offline tile cache: counts the tiles of an area and
// fetches them one at a time, paced, into the cache tree.
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace cartolo {

class LoaderTiles : public QObject {
    Q_OBJECT
public:
    LoaderTiles();
    void stopLoading(bool abort);
    int delayMs = 350;
    int queued() const { return int(urls.size()); }

Q_SIGNALS:
    void progress(int loadedTiles, int totalTiles);
    void finishLoadingTiles(int errNumber, int countLoadedFiles, int countFilesToLoad);

public Q_SLOTS:
    void onResult(QNetworkReply* reply);
    int caclCountTiles(double startLatY, double startLngX, double endLatY, double endLngX, int startZoom, int endZoom,
                       int crntZoom, bool blOverwrite, QString folderForTiles, int upPredel);
    void loadTiles(double startLatY, double startLngX, double endLatY, double endLngX, int startZoom, int endZoom,
                   int crntZoom, bool blOverwrite, QString folderForTiles, QString urlZXY);

private Q_SLOTS:
    void downloadNext();

private:
    QList<QString> urls, paths;
    QString currentPath;
    int index = 0, total = 0, loaded = 0;
    bool blFinished = false;
    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
};

inline constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:56.0) Gecko/20100101 Firefox/56.0";

} // namespace cartolo
