/*
 * Sends a candidate to the one format walk its kind selects and hands that walk's outcome back
 * unchanged. The reader goes on by reference, so the reads a walk makes stay charged to that
 * reader's budget afterwards.
 */
#include "deep/StructureWalk.h"

#include "deep/ArchiveWalks.h"
#include "deep/DocumentWalks.h"
#include "deep/ImageWalks.h"
#include "deep/MediaWalks.h"
#include "deep/ProgramWalks.h"

namespace tarnvik::scan {

StructureOutcome ended_at(const StructureReader& in, std::uint64_t length) {
    // The window's end is exclusive, so a length equal to its size still fits: with 1000 bytes,
    // 1000 gives Ended, while 1001 and 0 give Unfinished.
    if (length == 0 || length > in.size()) return unfinished();
    // Empty type and extension keep the row's own; a walk that recognised more has to fill them in
    // afterwards.
    return {WalkResult::Ended, length, {}, {}};
}

StructureOutcome walk_structure(StructureKind kind, StructureReader& in) {
    // Without a default label, compilers that warn about unhandled enumerators can report a kind
    // that has no case.
    switch (kind) {
    // No check ran, so nothing speaks against the header: Unfinished, not NotThisFormat.
    case StructureKind::None: return unfinished();
    case StructureKind::Bmp: return walk_bmp(in);
    case StructureKind::Gif: return walk_gif(in);
    case StructureKind::Png: return walk_png(in);
    case StructureKind::Psd: return walk_psd(in);
    case StructureKind::Icon: return walk_icon(in);
    case StructureKind::Pdf: return walk_pdf(in);
    case StructureKind::Ole2: return walk_ole2(in);
    case StructureKind::Rtf: return walk_rtf(in);
    case StructureKind::Zip: return walk_zip(in);
    case StructureKind::SevenZip: return walk_7z(in);
    case StructureKind::Xz: return walk_xz(in);
    case StructureKind::Zstd: return walk_zstd(in);
    case StructureKind::Lz4: return walk_lz4(in);
    case StructureKind::Tar: return walk_tar(in);
    case StructureKind::Cab: return walk_cab(in);
    case StructureKind::Gzip: return walk_gzip(in);
    case StructureKind::Bzip2: return walk_bzip2(in);
    case StructureKind::Sqlite: return walk_sqlite(in);
    case StructureKind::Iso9660: return walk_iso9660(in);
    case StructureKind::Flac: return walk_flac(in);
    case StructureKind::Mp3: return walk_mp3(in);
    case StructureKind::Ogg: return walk_ogg(in);
    case StructureKind::IsoMedia: return walk_iso_media(in);
    case StructureKind::Matroska: return walk_matroska(in);
    case StructureKind::MpegPs: return walk_mpeg_ps(in);
    case StructureKind::Aiff: return walk_aiff(in);
    case StructureKind::Rar4: return walk_rar4(in);
    case StructureKind::Rar5: return walk_rar5(in);
    case StructureKind::Pe: return walk_pe(in);
    case StructureKind::Elf: return walk_elf(in);
    case StructureKind::JavaClass: return walk_java_class(in);
    case StructureKind::Wasm: return walk_wasm(in);
    case StructureKind::Tiff: return walk_tiff(in);
    case StructureKind::IsoMediaOtherBrands: return walk_iso_media_other_brands(in);
    }
    // Reached only by a value no case names, such as a cast integer.
    return unfinished();
}

}  // namespace tarnvik::scan
