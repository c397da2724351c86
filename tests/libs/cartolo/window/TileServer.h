/*
 * Listens on a loopback port and answers from Qt signal handlers, so it serves only while the
 * thread's event loop runs. Bytes gather in buffer per socket until the request header is
 * complete; then the path goes into paths and a tile goes back, after which the socket is closed
 * and its buffer entry dropped. Tests read paths to see what was requested and in which order.
 */
#pragma once
// A tile server on 127.0.0.1 for the tests: answers every GET with a small
// PNG named after its path and counts the paths asked for.
#include <QImage>
#include <QBuffer>
#include <QPainter>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class TileServer : public QObject {
public:
    TileServer() {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer[s] += s->readAll();
                    // A header can arrive in several pieces; the blank line marks its end.
                    if (!buffer[s].contains("\r\n\r\n"))
                        return;
                    // "GET /3/4/2.png HTTP/1.1" splits at the blanks, so item 1 is "/3/4/2.png"; a
                    // line without a blank gives an empty path.
                    const QList<QByteArray> first = buffer[s].split('\n').first().split(' ');
                    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
                    paths << path;
                    QByteArray body = Png(path);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    buffer.remove(s);
                    s->deleteLater();
                });
            }
        });
        // Port 0 lets the system pick a free port, which Template() reads back.
        server.listen(QHostAddress::LocalHost, 0);
    }
    // A 256 x 256 tile: green with a dark frame.
    static QByteArray Png(const QString&) {
        QImage img(256, 256, QImage::Format_RGB32);
        img.fill(QColor(120, 200, 120));
        QPainter p(&img);
        p.setPen(QPen(QColor(30, 60, 30), 4));
        p.drawRect(2, 2, 251, 251);
        p.end();
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        return bytes;
    }
    // Only %1 is filled in; the braces stay for the client. Take it before Stop(), as a closed
    // server reports port 0.
    QString Template() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server.serverPort()); }
    void Stop() { server.close(); }
    QTcpServer server;
    QStringList paths;
    QHash<QTcpSocket*, QByteArray> buffer;
};
