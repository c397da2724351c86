/*
 * Reads GPX files into memory and writes new ones, behind a C interface that passes text as UTF-16
 * and times as plain fields. Loading parses the XML into g_model, from which the getters answer by
 * index until the next load replaces it. Writing goes through g_writer: open a file, begin a
 * track, add points, end the track, close. Markers can be added whenever the file is open, but are
 * held back and written at closing. Both objects are global, so there is one loaded document and
 * one output file at a time, and calls must not overlap between threads.
 */
#include "Waytrace.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace {

// Used for both reading and writing. Matching is strict: a time with fractions of a second, such
// as 10:20:30.5Z, does not fit and becomes an invalid date-time.
const char* const kTimePattern = "yyyy-MM-ddThh:mm:ssZ";

struct GpxTrackPoint {
    double latitude = 0, longitude = 0, elevation = 0;
    QDateTime time;
};

struct GpxWaypoint {
    double latitude = 0, longitude = 0;
    QString name;
    QDateTime time;
};

// Points are addressed as tracks[track][segment][point]. The names list runs parallel to tracks,
// so the two must grow together; one checked track index then serves both.
struct GpxDocumentModel {
    QList<QList<QList<GpxTrackPoint>>> tracks;
    QStringList names;
    QList<GpxWaypoint> markers;
    std::unique_ptr<QDomDocument> document;

    void Clear() {
        tracks.clear();
        names.clear();
        markers.clear();
    }
};

// While open is true, file is open and out is set, and the write functions rely on that without
// checking out. The destructor finishes a file still open at program end, so its closing tags are
// not lost.
class GpxWriter {
public:
    ~GpxWriter() {
        if (open)
            Close();
    }
    void Close();

    bool open = false;
    bool trackOpen = false;
    QFile file;
    // Points at file, and is declared after it so that it is destroyed first.
    std::unique_ptr<QTextStream> out;
    QList<GpxWaypoint> pending;
};

GpxDocumentModel g_model;
GpxWriter g_writer;

QString FromUtf16(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// Blank or unreadable text counts as 0. Only a decimal point is accepted, whatever the system
// locale: "12.5" is read, while "12,5" gives 0.
double Number(const QString& text) {
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

QDateTime ParseTime(const QString& text) { return QDateTime::fromString(text.trimmed(), kTimePattern); }

// A null pointer or impossible fields, such as month 0, give an invalid date-time, which is later
// written as an empty time element.
QDateTime FromSystemTime(const GpxSystemTime* t) {
    if (!t)
        return {};
    return QDateTime(QDate(t->wYear, t->wMonth, t->wDay), QTime(t->wHour, t->wMinute, t->wSecond), Qt::LocalTime);
}

// An invalid date-time hands out zeros.
void ToSystemTime(const QDateTime& dt, GpxSystemTime* t) {
    if (!t)
        return;
    *t = GpxSystemTime{};
    if (!dt.isValid())
        return;
    QDate d = dt.date();
    QTime tm = dt.time();
    t->wYear = uint16_t(d.year());
    t->wMonth = uint16_t(d.month());
    t->wDay = uint16_t(d.day());
    t->wHour = uint16_t(tm.hour());
    t->wMinute = uint16_t(tm.minute());
    t->wSecond = uint16_t(tm.second());
}

// The caller's buffer holds GPX_NAME_CAPACITY units: names from a file are
// cut there rather than written past it.
void CopyName(const QString& name, char16_t* dst) {
    if (!dst)
        return;
    // One unit is kept back for the terminator, so at most GPX_NAME_CAPACITY - 1 units of the name
    // are copied.
    qsizetype n = std::min<qsizetype>(name.size(), GPX_NAME_CAPACITY - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), n, dst);
    dst[n] = u'\0';
}

// Fifteen decimals, never an exponent, and a point in any locale: 0.5 becomes 0.500000000000000.
QString Fixed(double v) { return QString::number(v, 'f', 15); }

// Text from the caller goes into element content: escaped, so that the file stays well-formed.
QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

bool TrackIndexOk(int track) { return track >= 0 && track < g_model.tracks.size(); }

// Finishes the document from any state: an open track is ended first, since markers and the
// closing root tag must not land inside it. The stream is flushed and dropped before its file is
// closed, or buffered text would be lost.
void GpxWriter::Close() {
    if (trackOpen) {
        *out << "  </trkseg>\n" << "</trk>\n";
        trackOpen = false;
    }
    for (const GpxWaypoint& w : pending) {
        *out << "<wpt lat=\"" << Fixed(w.latitude) << "\" lon=\"" << Fixed(w.longitude) << "\">\n";
        *out << "   <name>" << Escaped(w.name) << "</name>\n";
        *out << "   <time>" << w.time.toString(kTimePattern) << "</time>\n";
        *out << "</wpt>\n";
    }
    *out << "</gpx>\n";
    out->flush();
    out.reset();
    file.close();
    // Keeps the destructor from closing a second time after an explicit close.
    open = false;
    pending.clear();
}

} // namespace

extern "C" {

int gpxLoadFile(const char16_t* path) {
    // Cleared before anything can fail, so after an error the getters see an empty model and not
    // the previous file.
    g_model.Clear();
    QString p = FromUtf16(path);
    // A null path has become an empty string by now and ends here as not found.
    if (!QFileInfo::exists(p))
        return GPX_NOT_FOUND;
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly))
        return GPX_CANNOT_OPEN;
    g_model.document = std::make_unique<QDomDocument>();
    if (!g_model.document->setContent(&f)) {
        g_model.document.reset();
        return GPX_BAD_XML;
    }
    QDomElement root = g_model.document->documentElement();
    // Only direct children of the root are looked at, and the root's own name is not checked. Tags
    // are compared as written, so a prefixed one like gpx:wpt is passed over.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == "wpt") {
            // Markers without both coordinates are skipped and get no index, so indexes count
            // accepted markers, not wpt elements.
            if (!e.hasAttribute("lat") || !e.hasAttribute("lon"))
                continue;
            GpxWaypoint w;
            w.latitude = Number(e.attribute("lat"));
            w.longitude = Number(e.attribute("lon"));
            // If a child element occurs twice, the last one wins.
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == "time")
                    w.time = ParseTime(c.text());
                else if (c.tagName() == "name")
                    w.name = c.text();
            }
            g_model.markers.append(w);
        } else if (e.tagName() == "trk") {
            QString name;
            QList<QList<GpxTrackPoint>> segments;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == "name") {
                    name = c.text();
                } else if (c.tagName() == "trkseg") {
                    QList<GpxTrackPoint> points;
                    for (QDomElement pt = c.firstChildElement("trkpt"); !pt.isNull();
                         pt = pt.nextSiblingElement("trkpt")) {
                        if (!pt.hasAttribute("lat") || !pt.hasAttribute("lon"))
                            continue;
                        GpxTrackPoint tp;
                        tp.latitude = Number(pt.attribute("lat"));
                        tp.longitude = Number(pt.attribute("lon"));
                        for (QDomElement v = pt.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
                            if (v.tagName() == "ele")
                                tp.elevation = Number(v.text());
                            else if (v.tagName() == "time")
                                tp.time = ParseTime(v.text());
                        }
                        points.append(tp);
                    }
                    // Empty segments are dropped here and tracks without segments below, so every
                    // indexed segment has at least one point. With three tracks in a file and the
                    // second one empty, the count is 2 and the third track has index 1.
                    if (!points.isEmpty())
                        segments.append(points);
                }
            }
            if (!segments.isEmpty()) {
                // Both lists are extended together, which keeps each name at the index of its
                // track; an unnamed track adds an empty string.
                g_model.tracks.append(segments);
                g_model.names.append(name);
            }
        }
    }
    f.close();
    return GPX_OK;
}

int gpxGetTracksCount() { return int(g_model.tracks.size()); }

int gpxGetSegmentsCount(int track) {
    // A bad index gives the error code in place of a count, so callers have to test for it before
    // looping.
    return TrackIndexOk(track) ? int(g_model.tracks[track].size()) : GPX_OUT_OF_RANGE;
}

int gpxGetPointsCount(int track, int segment) {
    if (!TrackIndexOk(track) || segment < 0 || segment >= g_model.tracks[track].size())
        return GPX_OUT_OF_RANGE;
    return int(g_model.tracks[track][segment].size());
}

int gpxGetTracksPoint(int track, int segment, int point, double* lat, double* lon, double* ele,
                      GpxSystemTime* time) {
    // The order of the tests matters: each index is checked before it is used to reach the next
    // list. On failure the time is zeroed, while the coordinates keep what the caller had in them.
    if (!TrackIndexOk(track) || segment < 0 || segment >= g_model.tracks[track].size() || point < 0 ||
        point >= g_model.tracks[track][segment].size()) {
        ToSystemTime(QDateTime(), time);
        return GPX_OUT_OF_RANGE;
    }
    const GpxTrackPoint& p = g_model.tracks[track][segment][point];
    // Null pointers are allowed for values the caller does not need.
    if (lat)
        *lat = p.latitude;
    if (lon)
        *lon = p.longitude;
    if (ele)
        *ele = p.elevation;
    ToSystemTime(p.time, time);
    return GPX_OK;
}

int gpxGetMarkersCount() { return int(g_model.markers.size()); }

int gpxGetMarker(int index, double* lat, double* lon, GpxSystemTime* time, char16_t* name) {
    if (index < 0 || index >= g_model.markers.size()) {
        // As with track points, only the time is reset on failure; coordinates and name are left
        // untouched.
        ToSystemTime(QDateTime(), time);
        return GPX_OUT_OF_RANGE;
    }
    const GpxWaypoint& w = g_model.markers[index];
    if (lat)
        *lat = w.latitude;
    if (lon)
        *lon = w.longitude;
    ToSystemTime(w.time, time);
    CopyName(w.name, name);
    return GPX_OK;
}

int gpxGetTrackName(int track, char16_t* name) {
    if (!TrackIndexOk(track))
        return GPX_OUT_OF_RANGE;
    CopyName(g_model.names[track], name);
    return GPX_OK;
}

int gpxOpenFileForWrite(const char16_t* path, int append) {
    // The file in progress is left as it is; it has to be closed before another can be opened.
    if (g_writer.open)
        return GPX_ALREADY_OPEN;
    QString p = FromUtf16(path);
    g_writer.file.setFileName(p);
    // ReadWrite keeps the existing content, which appending needs; the other mode starts from an
    // empty file.
    QIODevice::OpenMode mode = append ? (QIODevice::ReadWrite) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!g_writer.file.open(mode))
        return GPX_CANNOT_OPEN;
    g_writer.open = true;
    g_writer.trackOpen = false;
    g_writer.pending.clear();
    g_writer.out = std::make_unique<QTextStream>(&g_writer.file);
    g_writer.out->setEncoding(QStringConverter::Utf8);
    if (append) {
        // The tag has 6 characters and its newline 1, hence 7: a file of 100 bytes is cut to 93.
        // Appending therefore expects a file that ends exactly as Close leaves it, since the bytes
        // removed are not compared with the tag.
        qint64 size = g_writer.file.size();
        if (size >= 8)
            g_writer.file.resize(size - 7); // drops the closing "</gpx>" line
        // ReadWrite starts at position 0, so without this the new tracks would overwrite the
        // header. The header is already there, which is why appending returns before writing one.
        g_writer.file.seek(g_writer.file.size());
        return GPX_OK;
    }
    QTextStream& o = *g_writer.out;
    const QString ns = "http://www.topografix.com/GPX/1/1";
    QString fileName = Escaped(QFileInfo(p).fileName());
    QDateTime now = QDateTime::currentDateTime();
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o << "<gpx xmlns=\"" << ns << "\"\n";
    o << "version=\"1.1\"\n";
    o << "creator=\"Quarrimet\"\n";
    o << "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    o << "xsi:schemaLocation=\"" << ns << " http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    o << "<time>" << now.toString("yyyy-MM-dd") << "T" << now.toString("hh:mm:ss") << "Z</time>\n";
    o << "<metadata>\n";
    o << "  <name>" << fileName << "</name>\n";
    o << "  <desc>GPS route for the file: " << fileName << "</desc>\n";
    o << "  <author>\n";
    o << "   <name></name>\n";
    o << "  </author>\n";
    o << "</metadata>\n";
    return GPX_OK;
}

// Opens the track and its only segment together, so each begin and end pair yields one segment. A
// null name gives an empty name element.
int gpxWriteTrackBegin(const char16_t* name) {
    if (!g_writer.open)
        return GPX_NOT_OPEN;
    if (g_writer.trackOpen)
        return GPX_TRACK_OPEN;
    *g_writer.out << "<trk>\n" << "<name>" << Escaped(FromUtf16(name)) << "</name>\n" << "  <trkseg>\n";
    g_writer.trackOpen = true;
    return GPX_OK;
}

int gpxWriteTrackPoint(double lat, double lon, double ele, const GpxSystemTime* time) {
    if (!g_writer.open)
        return GPX_NOT_OPEN;
    // A point is valid only inside a segment, so it is refused until gpxWriteTrackBegin has been
    // called.
    if (!g_writer.trackOpen)
        return GPX_NO_TRACK;
    QTextStream& o = *g_writer.out;
    o << "    <trkpt lat=\"" << Fixed(lat) << "\" lon=\"" << Fixed(lon) << "\">\n";
    o << "       <ele>" << Fixed(ele) << "</ele>\n";
    o << "       <time>" << FromSystemTime(time).toString(kTimePattern) << "</time>\n";
    o << "    </trkpt>\n";
    return GPX_OK;
}

int gpxWriteTrackEnd() {
    if (!g_writer.open)
        return GPX_NOT_OPEN;
    if (!g_writer.trackOpen)
        return GPX_NO_TRACK;
    *g_writer.out << "  </trkseg>\n" << "</trk>\n";
    // Also tells Close that the end tags are already written.
    g_writer.trackOpen = false;
    return GPX_OK;
}

int gpxWriteMarker(double lat, double lon, const GpxSystemTime* time, const char16_t* name) {
    if (!g_writer.open)
        return GPX_NOT_OPEN;
    // Queued rather than written, because a wpt element may not stand inside a track and one may
    // be open now. This lets callers add markers between track points; they reach the file in the
    // order they were added.
    g_writer.pending.append(GpxWaypoint{lat, lon, FromUtf16(name), FromSystemTime(time)});
    return GPX_OK;
}

int gpxCloseFileForWrite() {
    if (!g_writer.open)
        return GPX_NOT_OPEN;
    // The queued markers and the closing root tag are written here, so the file is not complete
    // XML before this call.
    g_writer.Close();
    return GPX_OK;
}

} // extern "C"
