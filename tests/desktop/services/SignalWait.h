// Waiting in the event loop for a service's signals.
#pragma once

#include <QSignalSpy>

namespace tarnvik::testkit {

// Runs the event loop until spy holds at least count signals; false when none arrives for a
// minute (a hung service, reported instead of blocking the run).
inline bool wait_for_count(QSignalSpy& spy, int count) {
    while (spy.count() < count)
        if (!spy.wait(60000)) return spy.count() >= count;
    return true;
}

}  // namespace tarnvik::testkit
