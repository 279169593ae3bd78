// The warning shown when an output the user picked (a folder, a file, an image) lies on the
// drive being read, and the check that decides it.
#pragma once

#include <functional>

#include <QString>

#include "desktop/views/UserPrompts.h"

namespace tarnvik::desktop {

// True when writing at target cannot land on the drive at physicalPath.
using OtherDriveCheck = std::function<bool(const QString& target, const QString& physicalPath)>;

// The shared same-drive check of both programs (operations::output_place): true unless target is
// the drive or image itself or lies on a file system of it. True whenever it cannot be told.
bool isOnOtherDrive(const QString& target, const QString& physicalPath);

enum class OutputKind {
    Folder,  // a folder for recovered files
    File,    // one recovered file
    Image,   // the image file of a clone
};

// The "Choose a different destination" box, through prompts.warning.
void warnSameDrive(const UserPrompts& prompts, QWidget* parent, OutputKind kind);

}  // namespace tarnvik::desktop
