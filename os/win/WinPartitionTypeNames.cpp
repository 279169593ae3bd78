// Partition type names on Windows, which has no libfdisk: the common types, named as fdisk
// names them so that both programs read alike on both systems.
#include "os/PartitionTypeNames.h"

namespace tarnvik::os {
namespace {

// Turns a GPT type GUID or an MBR type byte into a readable name by walking a constant table from
// the top. The first match wins, and a type that is not in the table gives an empty string, which
// the caller has to handle.
struct GptType {
    const char* guid;
    const char* name;
};

// The GUIDs are compared as text, so a new row must use the same form: upper case, with hyphens
// and without braces.
constexpr GptType kGptTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft Storage Spaces"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
};

struct MbrType {
    std::uint8_t type;
    const char* name;
};

// Sorted by type for the reader; the lookup does not depend on it. Hidden variants mostly lie 0x10
// above the plain type, as 0x17 does above 0x07, but 0x27 does not follow this.
constexpr MbrType kMbrTypes[] = {
    {0x01, "FAT12"},
    {0x04, "FAT16 <32M"},
    {0x05, "Extended"},
    {0x06, "FAT16"},
    {0x07, "HPFS/NTFS/exFAT"},
    {0x0B, "W95 FAT32"},
    {0x0C, "W95 FAT32 (LBA)"},
    {0x0E, "W95 FAT16 (LBA)"},
    {0x0F, "W95 Ext'd (LBA)"},
    {0x11, "Hidden FAT12"},
    {0x14, "Hidden FAT16 <32M"},
    {0x16, "Hidden FAT16"},
    {0x17, "Hidden HPFS/NTFS"},
    {0x1B, "Hidden W95 FAT32"},
    {0x1C, "Hidden W95 FAT32 (LBA)"},
    {0x1E, "Hidden W95 FAT16 (LBA)"},
    {0x27, "Hidden NTFS WinRE"},
    {0x42, "SFS"},
    {0x82, "Linux swap / Solaris"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},
    {0xA5, "FreeBSD"},
    {0xAF, "HFS / HFS+"},
    {0xEE, "GPT"},
    {0xEF, "EFI (FAT-12/16/32)"},
    {0xFD, "Linux raid autodetect"},
};

}  // namespace

// The match is exact and case-sensitive: a GUID in lower case or in braces finds nothing, even if
// its type is listed.
std::string gpt_partition_type_name(const std::string& type_guid) {
    for (const auto& t : kGptTypes)
        if (type_guid == t.guid) return t.name;
    return {};
}

// 0x83 gives "Linux"; 0x00 has no row and gives an empty string.
std::string mbr_partition_type_name(std::uint8_t type) {
    for (const auto& t : kMbrTypes)
        if (t.type == type) return t.name;
    return {};
}

}  // namespace tarnvik::os
