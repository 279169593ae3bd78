// Every record that crosses threads is known to Qt under its qualified name, and the signals
// carry it under that name, so queued connections and views find it.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include "desktop/services/CloneServiceInProcess.h"
#include "desktop/services/IDeviceService.h"
#include "desktop/services/IRecoveryService.h"
#include "desktop/services/IScanService.h"
#include "desktop/services/PartitionDetailLoader.h"
#include "desktop/services/ServiceMetaTypes.h"

using namespace tarnvik;

TEST(ServiceMetaTypes, RegisteredUnderQualifiedNames) {
    // fromName() finds these types only once they are registered under that exact text, so
    // registration has to come before the loop.
    desktop::registerServiceMetaTypes();
    // The names are spelled in full because the lookup goes by text: a shorter scan::CarvedFile is
    // a different name to Qt. Containers and shared pointers have entries of their own, as
    // registering the element type does not register them under these names.
    for (const char* name :
         {"tarnvik::dal::DeviceRecord", "std::vector<tarnvik::dal::DeviceRecord>", "tarnvik::scan::ScanEntry",
          "tarnvik::scan::ScanResults", "tarnvik::scan::CarvedFile", "QList<tarnvik::scan::CarvedFile>",
          "tarnvik::scan::ScanProgress", "tarnvik::scan::ScanState", "tarnvik::scan::DeepScanResult",
          "tarnvik::operations::DriveScan", "std::shared_ptr<tarnvik::operations::DriveScan>",
          "tarnvik::operations::DeepScanOutcome",
          "tarnvik::operations::CloneJobProgress", "tarnvik::recover::RecoverResult",
          "tarnvik::target::CloneResult", "tarnvik::desktop::DeviceDetailResult", "std::string"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}

TEST(ServiceMetaTypes, SignalsCarryTheQualifiedNames) {
    // indexOfSignal() wants normalized signatures: no const reference, no needless spaces and no
    // parameter names. So fileFound, which ScanLog receives as const scan::CarvedFile&, is listed
    // with plain tarnvik::scan::CarvedFile.
    const std::pair<const QMetaObject*, const char*> signatures[] = {
        {&desktop::IScanService::staticMetaObject, "stateChanged(tarnvik::scan::ScanState)"},
        {&desktop::IScanService::staticMetaObject, "progressChanged(tarnvik::scan::ScanProgress)"},
        {&desktop::IScanService::staticMetaObject, "fileFound(tarnvik::scan::CarvedFile)"},
        {&desktop::IScanService::staticMetaObject,
         "fileRecovered(tarnvik::scan::CarvedFile,tarnvik::recover::RecoverResult,QString)"},
        {&desktop::IScanService::staticMetaObject, "quickScanFinished(std::shared_ptr<tarnvik::operations::DriveScan>)"},
        {&desktop::IScanService::staticMetaObject, "deepScanFinished(tarnvik::operations::DeepScanOutcome)"},
        {&desktop::IDeviceService::staticMetaObject, "devicesEnumerated(std::vector<tarnvik::dal::DeviceRecord>)"},
        {&desktop::IDeviceService::staticMetaObject, "deviceAdded(tarnvik::dal::DeviceRecord)"},
        {&desktop::IDeviceService::staticMetaObject, "deviceRemoved(std::string)"},
        {&desktop::IRecoveryService::staticMetaObject,
         "recoveryFinished(QString,tarnvik::recover::RecoverResult,QString)"},
        {&desktop::CloneServiceInProcess::staticMetaObject, "cloneProgress(tarnvik::operations::CloneJobProgress)"},
        {&desktop::CloneServiceInProcess::staticMetaObject, "cloneFinished(tarnvik::target::CloneResult)"},
        {&desktop::PartitionDetailLoader::staticMetaObject, "loaded(std::string,tarnvik::desktop::DeviceDetailResult)"},
    };
    for (const auto& [meta, signature] : signatures) {
        const int index = meta->indexOfSignal(signature);
        // A missing or differently spelled signal gives -1, and ASSERT ends the test before -1 is
        // used as a method index.
        ASSERT_GE(index, 0) << signature;
        // Looks up the last parameter: index 0 where there is just one, and 1 for loaded, whose
        // second is the DeviceDetailResult. A queued connection needs a valid type here, because
        // Qt copies the argument through it.
        EXPECT_TRUE(meta->method(index).parameterMetaType(meta->method(index).parameterCount() - 1).isValid())
            << signature;
    }
}
