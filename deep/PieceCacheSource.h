// The source as the carving sees it during a sweep: reads that lie wholly inside the pieces the
// sweep holds in memory are answered from them, every other read goes to the source itself, in
// the sweep's paced requests with its stop asked between.
#pragma once

#include "deep/CarveReader.h"
#include "deep/SweepPipeline.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// Assumes what holds for a drive or image: a range that read whole once reads the same again.
class PieceCacheSource final : public dal::IBlockSource, public HeldBytes {
public:
    // Both must outlive this source; used from the carving thread only.
    PieceCacheSource(dal::IBlockSource& source, const SweepPipeline& pipeline) : source_(source), pipeline_(pipeline) {}

    const dal::DeviceGeometry& geometry() const override { return source_.geometry(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return source_.is_writable(); }
    dal::DeviceHealth health() const override { return source_.health(); }

    // The pieces' memory when reads of the range would be answered from it: clean pieces held
    // in the window. It stays valid until the sweep moves on to the next piece, which it does
    // between carves.
    std::span<const std::uint8_t> held(std::uint64_t offset, std::uint64_t length) const override;

private:
    dal::ReadResult read_from_source(std::uint64_t offset, std::span<std::uint8_t> buffer);

    dal::IBlockSource& source_;
    const SweepPipeline& pipeline_;
};

}  // namespace tarnvik::scan
