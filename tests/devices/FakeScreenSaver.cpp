// The session's screen saver as the keep-awake code sees it: a service on
// the session bus that hands out cookies and writes every call to a file.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>

class FakeSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeSaver(QString log) : m_log(std::move(log)) {}
    void Write(const QString &line) {
        QFile f(m_log);
        if (f.open(QIODevice::Append))
            f.write((line + "\n").toUtf8());
    }
public Q_SLOTS:
    uint Inhibit(const QString &app, const QString &reason) {
        ++m_next;
        Write(QString("inhibit %1 %2 %3").arg(app.isEmpty() ? "-" : "app", reason).arg(m_next));
        return m_next;
    }
    void UnInhibit(uint cookie) { Write(QString("uninhibit %1").arg(cookie)); }

private:
    QString m_log;
    uint m_next = 40;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 1;
    FakeSaver saver(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver"))
        return 2;
    saver.Write("ready");
    return app.exec();
}

#include "FakeScreenSaver.moc"
