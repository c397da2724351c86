#pragma once
// Readers of the track files the map window loads: GPX 1.x, the program's
// GPS text log (".gps") and the controller's record file (".gpc"). They turn
// every accepted point into a point line (date, time, latitude, N/S,
// longitude, E/W, rest; tab-separated) and leave the window to add tracks.
// Files are outside input: whatever they hold, a reader returns and skips
// what it cannot use.
#include <QList>
#include <QString>
#include <QStringList>

namespace cartolo {

// True when a line of the file is an XML declaration.
bool IsFileXml(const QString& path);

struct GpxWaypoint {
    double lon = 0, lat = 0;
    QString name;
};

struct GpxContent {
    bool opened = false;
    QList<GpxWaypoint> waypoints;  // with both coordinates non-zero
    QList<QStringList> tracks;     // one list of point lines per "trk"
};
GpxContent ReadGpx(const QString& path);

struct TextTrack {
    bool opened = false;
    QStringList points;
    QStringList markers;  // "M" lines of a GPS log, as read
};
// Windows-1251 text; the separator falls back from tab to blank.
TextTrack ReadGpsLog(const QString& path);
TextTrack ReadGpc(const QString& path);

// Windows-1251 bytes to text.
QString Decode1251(const QByteArray& bytes);

} // namespace cartolo
