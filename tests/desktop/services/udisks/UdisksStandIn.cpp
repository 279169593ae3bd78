// udisks-stand-in: answers on the session bus of its environment as the udisks daemon would the
// calls the desktop makes: Manager.ResolveDevice by device path, and Block.OpenForBackup and
// Block.OpenDevice, which hand out a read-only descriptor of a file standing in for the drive.
//   udisks-stand-in DEVICE=FILE[,BEHAVIOUR]...
// BEHAVIOUR is how the daemon answers for that drive: ok (the default); busy (OpenForBackup
// fails as it does for a drive with a mounted file system, OpenDevice works); dismiss (the user
// dismissed the authentication dialog); deny (not authorised). As the daemon, it refuses to
// open a drive for a caller that does not allow interactive authorisation. Prints "ready" once
// its name is taken.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kError = QStringLiteral("org.freedesktop.UDisks2.Error.");

struct Drive {
    QString device;
    QString file;
    QString behaviour;
};

class StandIn final : public QDBusVirtualObject {
public:
    explicit StandIn(QList<Drive> drives) : drives_(std::move(drives)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(answer(message));
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage& m) const {
        const auto args = m.arguments();
        if (m.path() == kRoot + QStringLiteral("/Manager") && m.member() == QStringLiteral("ResolveDevice")) {
            const QVariantMap device = qdbus_cast<QVariantMap>(args.value(0));
            QList<QDBusObjectPath> found;
            for (int i = 0; i < drives_.size(); ++i)
                if (drives_[i].device == device.value(QStringLiteral("path")).toString())
                    found << QDBusObjectPath(kRoot + QStringLiteral("/block_devices/d%1").arg(i));
            return m.createReply(QVariant::fromValue(found));
        }
        const QString prefix = kRoot + QStringLiteral("/block_devices/d");
        bool isDrive = false;
        const int index = m.path().startsWith(prefix) ? m.path().mid(prefix.size()).toInt(&isDrive) : -1;
        if (!isDrive || index < 0 || index >= drives_.size() || m.interface() != QStringLiteral("org.freedesktop.UDisks2.Block"))
            return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member());
        const Drive& drive = drives_[index];
        const bool backup = m.member() == QStringLiteral("OpenForBackup");
        const bool plain = m.member() == QStringLiteral("OpenDevice");
        if (!backup && !plain)
            return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member());
        if (plain && args.value(0).toString() != QStringLiteral("r"))
            return m.createErrorReply(kError + QStringLiteral("Failed"), QStringLiteral("mode is not r"));
        if (!m.isInteractiveAuthorizationAllowed())
            return m.createErrorReply(kError + QStringLiteral("NotAuthorizedCanObtain"),
                                      QStringLiteral("Not authorized to perform operation"));
        if (drive.behaviour == QStringLiteral("dismiss"))
            return m.createErrorReply(kError + QStringLiteral("NotAuthorizedDismissed"),
                                      QStringLiteral("The authentication dialog was dismissed"));
        if (drive.behaviour == QStringLiteral("deny"))
            return m.createErrorReply(kError + QStringLiteral("NotAuthorized"),
                                      QStringLiteral("Not authorized to perform operation"));
        if (backup && drive.behaviour == QStringLiteral("busy"))
            return m.createErrorReply(kError + QStringLiteral("Failed"),
                                      QStringLiteral("Error opening %1: Device or resource busy").arg(drive.device));
        const int fd = ::open(drive.file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return m.createErrorReply(kError + QStringLiteral("Failed"), QStringLiteral("cannot open"));
        const QDBusUnixFileDescriptor descriptor(fd);
        ::close(fd);
        return m.createReply(QVariant::fromValue(descriptor));
    }

    QList<Drive> drives_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    QList<Drive> drives;
    for (const QString& arg : app.arguments().mid(1)) {
        const auto equals = arg.indexOf(QLatin1Char('='));
        if (equals <= 0) return 2;
        const QStringList fileAndBehaviour = arg.mid(equals + 1).split(QLatin1Char(','));
        drives.push_back({arg.left(equals), fileAndBehaviour.value(0), fileAndBehaviour.value(1, QStringLiteral("ok"))});
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standIn(drives);
    if (!bus.registerVirtualObject(kRoot, &standIn, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))) {
        std::fprintf(stderr, "udisks-stand-in: cannot take the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
