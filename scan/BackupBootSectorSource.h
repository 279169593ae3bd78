// A volume read through the copy of its boot sector: the first bytes (the boot sector, or
// exFAT's whole boot region) come from where the volume keeps the copy, everything else from the
// volume itself, so that a parser that reads byte 0 gets the copy when the original is damaged.
#pragma once

#include <cstdint>

#include "records/IBlockSource.h"

namespace tarnvik::scan {

class BackupBootSectorSource final : public dal::IBlockSource {
public:
    // Reads of [0, length) are answered from [backup_offset, backup_offset + length) of volume,
    // which must outlive this source; length is whole sectors and backup_offset lies at or after
    // it.
    BackupBootSectorSource(dal::IBlockSource& volume, std::uint64_t backup_offset, std::uint64_t length)
        : volume_(volume), backup_offset_(backup_offset), length_(length) {}

    const dal::DeviceGeometry& geometry() const override { return volume_.geometry(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return volume_.is_writable(); }
    dal::DeviceHealth health() const override { return volume_.health(); }
    dal::SweepReadPlan sweep_read_plan() const override { return volume_.sweep_read_plan(); }

private:
    dal::IBlockSource& volume_;
    std::uint64_t backup_offset_;
    std::uint64_t length_;
};

}  // namespace tarnvik::scan
