/*
 * Runs one clone at a time as a task on Qt's global pool and reports its end through signals. The
 * task opens the job, turns the typed text into a token and runs the clone, or returns a message
 * if the job could not be opened. A QFutureWatcher brings that result back to the service's
 * thread, while progress takes the relay. The stop flag is shared by service and task, so it can
 * be set from outside and outlives either holder.
 */
#include "desktop/services/CloneServiceInProcess.h"

#include <variant>

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

// What the task ends with: the clone's result, or why it did not start.
using CloneEnd = std::variant<target::CloneResult, QString>;

QString notStarted(const operations::CloneJobOpening& opening) {
    if (opening.error == operations::CloneJobError::CannotOpenSource)
        return QStringLiteral("Could not open the source device to clone it.");
    if (opening.error == operations::CloneJobError::BadSourceOptions)
        return QStringLiteral("Could not clone the image: %1.").arg(QString::fromStdString(opening.detail));
    // Every other error is worded as a target on the source drive; map_refused tells whether the
    // map or the image is meant.
    return opening.map_refused ? QStringLiteral("The clone's map would lie on the drive being cloned. Choose an image "
                                                "file on a separate drive.")
                               : QStringLiteral("That image file is on the same drive you're cloning. Choose an image "
                                                "file on a separate drive.");
}

}  // namespace

CloneServiceInProcess::CloneServiceInProcess(DeviceOpener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)), relay_(this) {
    registerServiceMetaTypes();
}

// Only sets the flag and does not wait; the task holds its own reference to it.
CloneServiceInProcess::~CloneServiceInProcess() { cancelClone(); }

void CloneServiceInProcess::cancelClone() {
    if (stop_) stop_->store(true);
}

bool CloneServiceInProcess::startClone(const std::string& physicalPath, const std::string& imagePath,
                                       const std::string& confirmation, const std::string& sourceMap) {
    // A plain bool, so starting and cancelling belong on the service's thread, where the finished
    // handler clears it.
    if (running_) return false;
    running_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<CloneEnd>(this);
    // Connected before setFuture, so a task that ends at once is still noticed.
    connect(watcher, &QFutureWatcher<CloneEnd>::finished, this, [this, watcher] {
        const CloneEnd end = watcher->result();
        watcher->deleteLater();
        // The last progress posted comes before the end.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Cleared before the signals go out, so a slot called directly by them can already start
        // the next clone.
        running_ = false;
        stop_.reset();
        if (const auto* message = std::get_if<QString>(&end)) emit failed(*message);
        else emit cloneFinished(std::get<target::CloneResult>(end));
    });
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [self = this, relay = relay_.relay(), opener = opener_, physicalPath, imagePath, confirmation, sourceMap,
         stop = stop_]() -> CloneEnd {
            // The image and its map are checked against the drive before it is opened.
            operations::SourceOptions sourceOptions;
            sourceOptions.map_path = sourceMap;
            auto opening = operations::open_clone_job(physicalPath, imagePath, {}, sourceOptions, opener);
            if (!opening.job) return notStarted(opening);
            auto& job = *opening.job;
            // The text typed into the confirmation dialog is the confirmation; without the phrase
            // the token is the default one and the clone ends Denied.
            auto token = safety::issue_confirmation_token(job.confirmation_request(), confirmation);
            target::CloneOptions options;
            options.stop = [stop] { return stop->load(); };
            return job.run(token.value_or(safety::ConfirmationToken{}), std::move(options),
                           [self, relay](const operations::CloneJobProgress& p) {
                               // The pool thread only passes self along; the signal is emitted
                               // inside the posted call.
                               relay->post([self, p] { emit self->cloneProgress(p); });
                           });
        }));
    return true;
}

}  // namespace tarnvik::desktop
