// What a read error of a source says about the source as a whole. Implemented per platform.
#pragma once

#include <cstdint>

namespace tarnvik::os {

// True when the error means the source is gone (unplugged, its connection or its server ended)
// rather than that the sectors read are bad: every later read would fail the same way, so a
// job stops instead of recording the rest of the source as unreadable. os_error is the
// platform's code, as an IoError carries it.
bool read_error_means_source_gone(std::uint32_t os_error);

// True when the error is a read cut short by IBlockSource::interrupt_reads.
bool read_error_is_interruption(std::uint32_t os_error);
// The code such a read fails with (EINTR on Linux), for a reader that stops a read of its own.
std::uint32_t interruption_error();

}  // namespace tarnvik::os
