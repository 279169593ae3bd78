/*
 * Turns the enumerators of the layout into fixed strings, one switch for each enumeration. The
 * results are string literals, so callers never free them. A value that matches no enumerator,
 * such as one cast from a stored integer, passes the switch and gives "Unknown". The switches have
 * no default label, which lets a compiler warn when a new enumerator has no case.
 */
#include "partition/PartitionLayout.h"

namespace tarnvik::partition {

const char* scheme_name(PartitionScheme scheme) {
    switch (scheme) {
    case PartitionScheme::None: return "None";
    case PartitionScheme::Mbr: return "MBR";
    case PartitionScheme::Gpt: return "GPT";
    }
    return "Unknown";
}

// These strings repeat the enumerators' spelling, so renaming an enumerator means changing its
// string too.
const char* table_outcome_name(TableOutcome outcome) {
    switch (outcome) {
    case TableOutcome::Read: return "Read";
    case TableOutcome::WholeDeviceFileSystem: return "WholeDeviceFileSystem";
    case TableOutcome::FirstSectorUnreadable: return "FirstSectorUnreadable";
    case TableOutcome::NoBootSignature: return "NoBootSignature";
    case TableOutcome::NoUsedSlots: return "NoUsedSlots";
    case TableOutcome::NoValidGptHeader: return "NoValidGptHeader";
    case TableOutcome::EntryArrayOutOfBounds: return "EntryArrayOutOfBounds";
    case TableOutcome::EntryArrayUnreadable: return "EntryArrayUnreadable";
    case TableOutcome::NoUsedEntries: return "NoUsedEntries";
    }
    return "Unknown";
}

const char* gpt_header_fault_name(GptHeaderFault fault) {
    switch (fault) {
    case GptHeaderFault::None: return "None";
    case GptHeaderFault::Unreadable: return "Unreadable";
    case GptHeaderFault::NoSignature: return "NoSignature";
    case GptHeaderFault::BadHeaderSize: return "BadHeaderSize";
    case GptHeaderFault::CrcMismatch: return "CrcMismatch";
    }
    return "Unknown";
}

const char* kind_name(PartitionKind kind) {
    switch (kind) {
    case PartitionKind::Primary: return "Primary";
    case PartitionKind::Extended: return "Extended";
    case PartitionKind::Logical: return "Logical";
    // Spelled as scheme_name spells the scheme, not as the enumerator.
    case PartitionKind::Gpt: return "GPT";
    }
    return "Unknown";
}

}  // namespace tarnvik::partition
