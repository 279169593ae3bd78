// The date a carved file's content gives for itself, which is all a deep scan has where no file
// system remembers the file: when a photo was taken (EXIF DateTimeOriginal of JPEG, HEIC and
// TIFF-based raws), when a film was made (an MP4 or QuickTime file's movie header), when a
// document was created (a PDF's CreationDate, the core properties of Office and OpenDocument
// files). Dates written without a zone (EXIF's usually, OpenDocument's) are read as UTC, so
// they show as the camera's or the writer's clock showed them.
#pragma once

#include <cstdint>

#include "common/FileTime.h"
#include "deep/CarveReader.h"
#include "deep/CarvedFile.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// Reads only inside [file.offset, file.offset + file.length), a few dozen small reads at most;
// absent when the type keeps no date, the date is missing or unreadable, or the bytes are not
// what the type says.
FileTime read_content_date(dal::IBlockSource& source, std::uint32_t sector_size, const CarvedFile& file);
FileTime read_content_date(CarveReader& reader, const CarvedFile& file);

}  // namespace tarnvik::scan
