// Everything a scan service emits, in order, with whether each signal came on the thread of
// the Qt application (the user-interface thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "desktop/services/IScanService.h"

namespace tarnvik::testkit {

struct ScanLog {
    // "state:<label>", "progress", "file", "recovered", "quick", "deep", "failed:<message>"
    std::vector<std::string> events;
    std::vector<scan::CarvedFile> files;
    std::vector<recover::RecoverResult> recovered;  // of the files recovered as they were found
    std::optional<scan::ScanResults> quick;
    std::optional<operations::DriveScan> drive;  // the whole report of the quick scan
    std::optional<scan::DeepScanResult> deep;
    std::optional<operations::DeepScanOutcome> outcome;  // the whole report of the deep scan
    int off_thread = 0;  // signals that arrived on another thread

    explicit ScanLog(desktop::IScanService& service) {
        using S = desktop::IScanService;
        QObject::connect(&service, &S::stateChanged, &service, [this](scan::ScanState state) {
            add("state:" + desktop::scanStateLabel(state).toStdString());
        });
        QObject::connect(&service, &S::progressChanged, &service,
                         [this](const scan::ScanProgress&) { add("progress"); });
        QObject::connect(&service, &S::fileFound, &service, [this](const scan::CarvedFile& f) {
            add("file");
            files.push_back(f);
        });
        QObject::connect(&service, &S::fileRecovered, &service,
                         [this](const scan::CarvedFile&, const recover::RecoverResult& r, const QString&) {
                             add("recovered");
                             recovered.push_back(r);
                         });
        QObject::connect(&service, &S::quickScanFinished, &service, [this](const std::shared_ptr<operations::DriveScan>& r) {
            add("quick");
            quick = r->results;
            drive = *r;
        });
        QObject::connect(&service, &S::deepScanFinished, &service, [this](const operations::DeepScanOutcome& r) {
            add("deep");
            deep = r.scan;
            outcome = r;
        });
        QObject::connect(&service, &S::failed, &service,
                         [this](const QString& message) { add("failed:" + message.toStdString()); });
    }

    // The labels of the state signals, in order.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("state:", 0) == 0) out.push_back(e.substr(6));
        return out;
    }

private:
    void add(std::string event) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++off_thread;
        events.push_back(std::move(event));
    }
};

}  // namespace tarnvik::testkit
