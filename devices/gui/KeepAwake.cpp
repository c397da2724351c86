#include "KeepAwake.h"

#include <QCoreApplication>

#ifdef DLV_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#endif

namespace dlv {

namespace {

#ifdef DLV_HAVE_QTDBUS
// Counts for one call. Hold makes two in a row, so it can block for 4 s, or 6 s when it first has
// to give back an earlier cookie.
constexpr int kCallTimeoutMs = 2000; // a bus that hangs does not hang the dialog

const char kSaverService[] = "org.freedesktop.ScreenSaver";
const char kSaverPath[] = "/org/freedesktop/ScreenSaver";

class DBusKeepAwake final : public IKeepAwake {
public:
    ~DBusKeepAwake() override { Release(); }

    bool Hold(const QString &reason) override {
        // A second Hold would otherwise overwrite the first cookie, and that request could no
        // longer be taken back.
        Release();
        const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Delvora32")
                                                                          : QCoreApplication::applicationName();
        QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) {
            auto call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverService, "Inhibit");
            call << app << reason;
            const QDBusMessage reply = session.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                m_cookie = reply.arguments().at(0).toUInt();
                m_haveCookie = true;
            }
        }
        // The screen saver keeps the display on; logind's lock keeps the machine from idle sleep.
        QDBusConnection system = QDBusConnection::systemBus();
        if (system.isConnected()) {
            auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
            call << QStringLiteral("idle:sleep") << app << reason << QStringLiteral("block");
            const QDBusMessage reply = system.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                m_sleepLock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
        }
        // One of the two is enough for true, so a desktop without logind still counts as held.
        return m_haveCookie || m_sleepLock.isValid();
    }

    void Release() override {
        if (m_haveCookie) {
            auto call = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverService, "UnInhibit");
            call << m_cookie;
            QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
            // Cleared whatever the reply was, so a later Release does not send the same cookie
            // again.
            m_haveCookie = false;
        }
        // Closing the descriptor ends logind's lock.
        m_sleepLock = QDBusUnixFileDescriptor();
    }

private:
    uint m_cookie = 0;
    bool m_haveCookie = false;
    QDBusUnixFileDescriptor m_sleepLock;
};
#endif

// Built without QtDBus there is nothing to ask.
class NoKeepAwake final : public IKeepAwake {
public:
    bool Hold(const QString &) override { return false; }
    void Release() override {}
};

KeepAwakeFactory &Factory() {
    // Built at the first call, so it is ready even when another static object's constructor asks
    // for it.
    static KeepAwakeFactory f;
    return f;
}

} // namespace

std::unique_ptr<IKeepAwake> MakeKeepAwake() {
    if (Factory())
        return Factory()();
#ifdef DLV_HAVE_QTDBUS
    return std::make_unique<DBusKeepAwake>();
#else
    return std::make_unique<NoKeepAwake>();
#endif
}

void SetKeepAwakeFactory(KeepAwakeFactory factory) {
    Factory() = std::move(factory);
}

} // namespace dlv
