/*
 * Obtains read descriptors for drives from the udisks service over D-Bus, which may ask the user
 * to authenticate. Each path is resolved to a block object, opened there, and its descriptor
 * duplicated and handed to keep_drive_descriptor. A problem with one drive puts it among the
 * refused and the loop goes on, while a dismissed dialog or a denied authorization at the first
 * opening ends the whole request. The calls block, so the calling thread can be held for as long
 * as the dialog is open.
 */
#include "desktop/services/UdisksDriveAccess.h"

#include <fcntl.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace tarnvik::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDismissed = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed");
const QString kNotAuthorized = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized");
// Lookups answer at once; an opening waits for the user at the authentication dialog.
constexpr int kLookupTimeoutMs = 25 * 1000;
// One hour, 3,600,000 ms, for each opening call.
constexpr int kAuthenticationTimeoutMs = 60 * 60 * 1000;

// The reply's descriptor as one of ours (the reply's own copy closes with it); -1 when none.
int descriptorOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    // The duplicate is marked close-on-exec, so that programs started later do not inherit an open
    // drive.
    return fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
}

QDBusMessage blockCall(const QString& object, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kBlock, method);
    call.setArguments(arguments);
    // Without this flag the service may not bring up the authentication dialog, and a call that
    // needs one is refused.
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

}  // namespace

bool udisksRunsOn(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusConnectionInterface* names = bus.interface();
    // An activatable service counts as well: the bus starts it at the first call.
    return names->isServiceRegistered(kService).value() || names->activatableServiceNames().value().contains(kService);
}

operations::DriveAccessOutcome openDrivesThroughUdisks(const QDBusConnection& bus,
                                                       const std::vector<std::string>& paths) {
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    operations::DriveAccessOutcome outcome;
    // Stays Granted even when single drives are refused, so the granted and refused lists tell
    // what became of each path.
    outcome.status = operations::DriveAccessStatus::Granted;
    for (const std::string& path : paths) {
        QDBusMessage resolve = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                              QStringLiteral("ResolveDevice"));
        resolve.setArguments({QVariantMap{{QStringLiteral("path"), QString::fromStdString(path)}}, QVariantMap{}});
        const QDBusMessage found = bus.call(resolve, QDBus::Block, kLookupTimeoutMs);
        const auto objects = found.type() == QDBusMessage::ReplyMessage && !found.arguments().isEmpty()
                                 ? qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0))
                                 : QList<QDBusObjectPath>{};
        if (found.type() == QDBusMessage::ErrorMessage) {
            outcome.refused.push_back({path, found.errorMessage().toStdString()});
            continue;
        }
        if (objects.isEmpty()) {
            outcome.refused.push_back({path, "udisks does not know this drive"});
            continue;
        }
        // Where several objects match the path, the first is taken.
        const QString object = objects.first().path();

        QDBusMessage reply =
            bus.call(blockCall(object, QStringLiteral("OpenForBackup"), {QVariantMap{}}), QDBus::Block,
                     kAuthenticationTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const QString error = reply.errorName();
            // Must come before the next test: the dismissed error's name begins with the
            // not-authorized one and would be reported as Failed. Drives granted earlier in the
            // loop stay in the outcome.
            if (error == kDismissed) {
                outcome.status = operations::DriveAccessStatus::Cancelled;
                return outcome;
            }
            // A prefix test, so that the longer names of the same error family match too.
            if (error.startsWith(kNotAuthorized)) {
                outcome.status = operations::DriveAccessStatus::Failed;
                outcome.message = reply.errorMessage().toStdString();
                return outcome;
            }
            // OpenForBackup claims the drive for itself, which a mounted file system on it
            // prevents; reading needs no claim.
            const QDBusMessage plain = bus.call(
                blockCall(object, QStringLiteral("OpenDevice"), {QStringLiteral("r"), QVariantMap{}}), QDBus::Block,
                kAuthenticationTimeoutMs);
            if (plain.type() == QDBusMessage::ErrorMessage && plain.errorName() == kDismissed) {
                outcome.status = operations::DriveAccessStatus::Cancelled;
                return outcome;
            }
            // Only a successful second try replaces the reply. Otherwise the error of
            // OpenForBackup stays and becomes the reason given for the refused drive.
            if (plain.type() == QDBusMessage::ReplyMessage) reply = plain;
        }
        const int fd = descriptorOf(reply);
        // Reached with an error reply, a reply without a descriptor, or a failed duplication; the
        // reason differs between the first and the other two.
        if (fd < 0) {
            outcome.refused.push_back({path, reply.type() == QDBusMessage::ErrorMessage
                                                 ? reply.errorMessage().toStdString()
                                                 : std::string("udisks gave no descriptor")});
            continue;
        }
        operations::keep_drive_descriptor(path, fd);
        outcome.granted.push_back(path);
    }
    return outcome;
}

}  // namespace tarnvik::desktop
