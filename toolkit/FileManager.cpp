/*
 * Asks the desktop file manager, over D-Bus, to show an item or its properties, and runs a
 * fallback when the call cannot be made or gets an error reply.
 */
#include "toolkit/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

namespace toolkit {
namespace {

// The bus named by DBUS_SESSION_BUS_ADDRESS when it is set, taken anew for each address, so
// a bus started later (by a test, say) is the one reached.
QDBusConnection sessionBus() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    // The connection's name includes the address, so each address opens one named connection that
    // later calls reuse.
    return QDBusConnection::connectToBus(address, QStringLiteral("quorvel-session ") + address);
}

void call(const QString& method, const QString& path, std::function<void()> fallback) {
    QDBusConnection bus = sessionBus();
    // Without a bus the fallback runs at once, inside the call, rather than later.
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The method takes a list of file URIs and a startup id; one URI is sent, with an empty id.
    message << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The watcher is heap-owned by nobody but itself; it deletes itself after the reply, and the
    // fallback runs only for an error reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback = std::move(fallback)](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             fallback();
                         done->deleteLater();
                     });
}

} // namespace

void FileManager::showItem(const QString& path, std::function<void()> fallback) {
    call(QStringLiteral("ShowItems"), path, std::move(fallback));
}

void FileManager::showItemProperties(const QString& path, std::function<void()> fallback) {
    call(QStringLiteral("ShowItemProperties"), path, std::move(fallback));
}

} // namespace toolkit
