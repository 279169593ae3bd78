// Structure walks of document formats: PDF, OLE2 compound files, RTF, and the naming of ZIP
// containers by their entries.
#pragma once

#include "deep/StructureWalk.h"

namespace tarnvik::scan {

StructureOutcome walk_pdf(StructureReader& in);   // the last %%EOF of this file, with its line ending
StructureOutcome walk_ole2(StructureReader& in);  // the sectors its FAT uses; doc, xls, ppt or msg by its directory
StructureOutcome walk_rtf(StructureReader& in);   // the group that the header opens, with a final line ending
StructureOutcome walk_zip(StructureReader& in);   // no length: docx, odt, epub, jar... by the entries

}  // namespace tarnvik::scan
