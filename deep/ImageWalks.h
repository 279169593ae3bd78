// Structure walks of image formats: BMP, GIF, PNG, PSD, ICO and CUR, TIFF and the camera raw
// formats built on it.
#pragma once

#include "deep/StructureWalk.h"

namespace tarnvik::scan {

StructureOutcome walk_bmp(StructureReader& in);   // file size, checked against the DIB header and pixels
StructureOutcome walk_gif(StructureReader& in);   // blocks and sub-blocks up to the trailer
StructureOutcome walk_png(StructureReader& in);   // chunks with their CRCs up to IEND
StructureOutcome walk_psd(StructureReader& in);   // the five sections, the last by its compression
StructureOutcome walk_icon(StructureReader& in);  // the image directory
StructureOutcome walk_tiff(StructureReader& in);  // directories and the strips, tiles and values they point to

}  // namespace tarnvik::scan
