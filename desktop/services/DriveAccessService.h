// Asks, on a pool thread, for raw access to the drives this program cannot read while it runs
// as the user: through the udisks daemon where it runs, else through tarnvik-open-drives started
// with pkexec. The descriptors given are kept for the rest of the program's life, so every later
// opening of those drives (cards, scans, clones) reads through them. Nothing else runs as root.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "operations/DriveAccess.h"

namespace tarnvik::desktop {

// The ways access can be asked for, tried in this order; both may be missing.
struct DriveAccessWays {
    using Ask = std::function<operations::DriveAccessOutcome(const std::vector<std::string>& paths)>;
    Ask udisks;                                          // the udisks daemon; empty where it does not run
    std::optional<operations::DriveOpenerCommand> opener;  // the drive opener and its launcher

    // What this machine offers: udisks on the system bus, and the opener beside the program
    // (programDir) or where the package installs it, started by pkexec.
    static DriveAccessWays platform(const std::string& programDir);
};

class DriveAccessService : public QObject {
    Q_OBJECT
public:
    explicit DriveAccessService(DriveAccessWays ways, QObject* parent = nullptr);

    // Whether access can be asked for at all here.
    bool canAsk() const;
    bool isAsking() const { return asking_; }
    // Asks for access to the drives at paths; returns at once. The answer comes as finished;
    // nothing happens while a request runs, without paths, or when there is no way to ask.
    void ask(const std::vector<std::string>& paths);

signals:
    // Authentication (and the opening) began for these drives.
    void started();
    void finished(tarnvik::operations::DriveAccessOutcome outcome);

private:
    DriveAccessWays ways_;
    bool asking_ = false;
};

}  // namespace tarnvik::desktop
