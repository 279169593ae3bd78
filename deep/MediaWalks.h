// Structure walks of audio and video formats: FLAC, MP3, Ogg, ISO base media (MP4, MOV, 3GP,
// M4A, HEIC...), Matroska and WebM, MPEG program streams and AIFF.
#pragma once

#include "deep/StructureWalk.h"

namespace tarnvik::scan {

StructureOutcome walk_flac(StructureReader& in);  // metadata blocks, then frames by their CRCs up to the total samples
StructureOutcome walk_mp3(StructureReader& in);   // ID3v2 tag, frames by their headers, ID3v1 tag
StructureOutcome walk_ogg(StructureReader& in);   // pages with CRCs until every stream has ended
StructureOutcome walk_iso_media(StructureReader& in);  // top-level boxes
// The same, for the brands without a row of their own; any other brand is no such file.
StructureOutcome walk_iso_media_other_brands(StructureReader& in);
StructureOutcome walk_matroska(StructureReader& in);  // the EBML header and the segment, by element sizes
StructureOutcome walk_mpeg_ps(StructureReader& in);   // packs and packets up to the end code
StructureOutcome walk_aiff(StructureReader& in);      // the FORM chunk's size

}  // namespace tarnvik::scan
