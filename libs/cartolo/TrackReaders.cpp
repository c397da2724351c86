/*
 * Loads a whole track file into memory and reduces it to tab-separated point lines. ReadGpx walks
 * a DOM tree, while ReadGpsLog and ReadGpc get decoded lines from TextLines and pick fields by
 * position. A file that cannot be read leaves opened false; one that opens but holds nothing
 * usable gives opened true with empty lists. Each call builds its own result, so the readers share
 * no state.
 */
#include "TrackReaders.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <iconv.h>

namespace cartolo {

QString Decode1251(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    // A 1251 character takes at most three bytes in UTF-8, so the conversion fits in one buffer.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            // 0x98 has no character in 1251: skip any such byte.
            if (errno == EILSEQ || errno == EINVAL) {
                // On an error iconv leaves in at the byte it refused, so stepping over that byte
                // lets the loop go on with the rest.
                ++in;
                --inLeft;
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    // outLeft is the unused tail of the buffer; without the cut the text would end in zero
    // characters.
    out.truncate(out.size() - int(outLeft));
    return QString::fromUtf8(out);
}

// Degrees a point can have; NaN and infinities fail too.
static bool InRange(double lat, double lon) { return std::abs(lat) <= 90 && std::abs(lon) <= 180; }

static QStringList TextLines(const QByteArray& bytes, bool utf8) {
    const QString text = utf8 ? QString::fromUtf8(bytes) : Decode1251(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break makes split return one empty piece more than there are lines. An empty
    // file therefore gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

static bool ReadAll(const QString& path, QByteArray* bytes) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return true;
}

bool IsFileXml(const QString& path) {
    QByteArray bytes;
    if (!ReadAll(path, &bytes))
        return false;
    // GPX sources differ in case, quotes and attributes of the declaration;
    // a line that opens with it is enough.
    for (QString line : TextLines(bytes, true)) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The tab inside makes this two fields of a point line, date and time, so callers join it as a
// single item.
static QString TimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char('\t') + t.toString(QStringLiteral("hh:mm:ss.zzz"));
}

GpxContent ReadGpx(const QString& path) {
    GpxContent out;
    QByteArray bytes;
    if (!ReadAll(path, &bytes))
        return out;
    out.opened = true;
    QDomDocument doc;
    // An empty document has a null root element, so both loops below find nothing and the result
    // is opened but empty.
    if (!doc.setContent(bytes))
        doc = QDomDocument();  // nothing of a broken file is used
    const QDomElement root = doc.documentElement();
    const QDomNodeList wpts = root.elementsByTagName(QStringLiteral("wpt"));
    for (int i = 0; i < wpts.count(); ++i) {
        const QDomElement w = wpts.at(i).toElement();
        if (!w.hasAttribute(QStringLiteral("lat")) || !w.hasAttribute(QStringLiteral("lon")))
            continue;
        GpxWaypoint p;
        p.lat = w.attribute(QStringLiteral("lat")).toDouble();
        p.lon = w.attribute(QStringLiteral("lon")).toDouble();
        p.name = w.firstChildElement(QStringLiteral("name")).text();
        if (p.lon != 0 && p.lat != 0)
            out.waypoints.append(p);
    }
    const QDomNodeList trks = root.elementsByTagName(QStringLiteral("trk"));
    for (int i = 0; i < trks.count(); ++i) {
        QStringList points;
        // The search covers all descendants, so the points of every segment in a track run
        // together in one list, in document order.
        const QDomNodeList pts = trks.at(i).toElement().elementsByTagName(QStringLiteral("trkpt"));
        for (int k = 0; k < pts.count(); ++k) {
            const QDomElement e = pts.at(k).toElement();
            if (!e.hasAttribute(QStringLiteral("lat")) || !e.hasAttribute(QStringLiteral("lon")))
                continue;
            const QString latText = e.attribute(QStringLiteral("lat"));
            const QString lonText = e.attribute(QStringLiteral("lon"));
            bool okLat = false, okLon = false;
            const double lat = latText.toDouble(&okLat), lon = lonText.toDouble(&okLon);
            // Unreadable, zero or impossible coordinates make no point.
            if (!okLat || !okLon || lat == 0 || lon == 0 || !InRange(lat, lon))
                continue;
            QString ele = QStringLiteral("0");
            const QDomElement eleEl = e.firstChildElement(QStringLiteral("ele"));
            if (!eleEl.isNull())
                ele = eleEl.text();
            QString time = TimeText(QDateTime::currentDateTimeUtc());
            const QDomElement timeEl = e.firstChildElement(QStringLiteral("time"));
            if (!timeEl.isNull()) {
                QDateTime t = QDateTime::fromString(timeEl.text().trimmed(), Qt::ISODateWithMs);
                // A time that does not parse keeps the reading time, so the
                // fields of the line stay in order.
                if (t.isValid()) {
                    // setTimeSpec relabels the time without converting it, so the clock digits
                    // written in the file are the ones that reach the line.
                    t.setTimeSpec(Qt::UTC);
                    time = TimeText(t);
                }
            }
            points.append(QStringList{time, latText, lat < 0 ? QStringLiteral("S") : QStringLiteral("N"), lonText,
                                      lon < 0 ? QStringLiteral("W") : QStringLiteral("E"), ele}
                              .join(QLatin1Char('\t')));
        }
        // Added even when no point was accepted, which keeps the list in step with the "trk"
        // elements.
        out.tracks.append(points);
    }
    return out;
}

TextTrack ReadGpsLog(const QString& path) {
    TextTrack out;
    QByteArray bytes;
    if (!ReadAll(path, &bytes))
        return out;
    out.opened = true;
    // Kept across lines: the first line with fewer than five tab fields switches it to a blank for
    // the rest of the file.
    QChar sep = QLatin1Char('\t');
    for (QString line : TextLines(bytes, false)) {
        const QString two = QString(2, sep);
        // One pass turns each pair of separators into one, so a doubled separator makes no empty
        // field that would shift the positions read below.
        line.replace(two, QString(sep));
        QStringList f = line.split(sep);
        if (f.size() < 5) {
            if (sep == QLatin1Char('\t')) {
                sep = QLatin1Char(' ');
                // The replacement above worked on tabs for this line, so its doubled blanks are
                // still to be reduced.
                line.replace(QStringLiteral("  "), QStringLiteral(" "));
                f = line.split(sep);
            }
            if (f.size() < 5)
                continue;
        }
        // Markers need only five fields and are kept before the coordinate checks, which do not
        // apply to them.
        if (f[0].toUpper() == QLatin1String("M")) {
            out.markers.append(line);
            continue;
        }
        if (f.size() < 6)
            continue;
        const double lat = f[2].toDouble(), lon = f[4].toDouble();
        // Only a pair of zeros is refused here, so a point on the equator or the zero meridian
        // stays. Two unreadable fields also read as 0 and are dropped.
        if ((lat == 0 && lon == 0) || !InRange(lat, lon))
            continue;
        // A field padded to its width ("%11.7f") takes its sign without the blanks.
        f[2] = f[2].trimmed();
        f[4] = f[4].trimmed();
        // The hemisphere letter is turned into a sign and also stays in its field: "12.5" with "S"
        // becomes "-12.5" with "S", the form ReadGpx gives.
        if (f[3].toUpper() == QLatin1String("S"))
            f[2].prepend(QLatin1Char('-'));
        if (f[5].toUpper() == QLatin1String("W"))
            f[4].prepend(QLatin1Char('-'));
        // Joined with tabs whichever separator was read; fields after the sixth pass through as
        // they are.
        out.points.append(f.join(QLatin1Char('\t')));
    }
    return out;
}

TextTrack ReadGpc(const QString& path) {
    TextTrack out;
    QByteArray bytes;
    if (!ReadAll(path, &bytes))
        return out;
    out.opened = true;
    for (const QString& line : TextLines(bytes, false)) {
        if (line.size() <= 1 || !line.startsWith(QLatin1String("##")))
            continue;
        const QStringList f = line.mid(2).split(QLatin1Char(','));
        // At least twelve fields are required, although the highest one used is f[7].
        if (f.size() <= 11)
            continue;
        QString date = f[0];
        date.replace(QLatin1Char('/'), QLatin1Char(':'));
        const double lat = f[6].toDouble(), lon = f[7].toDouble();
        if ((lat == 0 && lon == 0) || !InRange(lat, lon))
            continue;
        // Fields are reordered to the common layout: "##2024/05/01,10:00:00,a,b,c,120,-12.5,30.25"
        // with four more fields gives 2024:05:01, 10:00:00, -12.5, S, 30.25, E, 120.
        out.points.append(QStringList{date, f[1], f[6], lat < 0 ? QStringLiteral("S") : QStringLiteral("N"), f[7],
                                      lon < 0 ? QStringLiteral("W") : QStringLiteral("E"), f[5]}
                              .join(QLatin1Char('\t')));
    }
    return out;
}

} // namespace cartolo
