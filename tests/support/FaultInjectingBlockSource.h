// Wraps any block source and injects failures: byte ranges that fail (always, or for the first
// n attempts, so that they read on a retry), short reads, a point after which a caller's stop
// check answers true, and a record of every request. The one source for failure tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "records/IBlockSource.h"

namespace tarnvik::testkit {

struct ReadRequest {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool failed = false;  // answered with an injected error
};

class FaultInjectingBlockSource : public dal::IBlockSource {
public:
    // inner must outlive this source.
    explicit FaultInjectingBlockSource(dal::IBlockSource& inner) : inner_(inner) {}

    // Any request that overlaps [offset, offset + length) fails with os_error. With
    // fail_count set, only the first fail_count overlapping requests fail.
    void fail_range(std::uint64_t offset, std::uint64_t length, std::uint32_t os_error = 5,
                    std::optional<std::uint32_t> fail_count = std::nullopt);
    // A request that starts at or before offset and reaches past it returns only the bytes up
    // to offset, without error (as at the end of a device).
    void short_read_at(std::uint64_t offset);
    // Every request fails once this many requests have been served.
    void fail_after(std::uint64_t requests);
    // stop_requested() answers true once this many requests have been served: a cancel point.
    void stop_after(std::uint64_t requests);
    bool stop_requested() const;

    const dal::DeviceGeometry& geometry() const override { return inner_.geometry(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return inner_.is_writable(); }
    dal::DeviceHealth health() const override { return inner_.health(); }

    std::vector<ReadRequest> requests() const;
    std::uint64_t request_count() const;
    std::uint64_t failed_request_count() const;
    // Requests that overlapped [offset, offset + length).
    std::uint64_t requests_touching(std::uint64_t offset, std::uint64_t length) const;
    void clear_requests();

private:
    struct Fault {
        std::uint64_t offset, length;
        std::uint32_t os_error;
        std::optional<std::uint32_t> remaining;
    };
    dal::IBlockSource& inner_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    std::vector<std::uint64_t> short_at_;
    std::optional<std::uint64_t> fail_after_;
    std::optional<std::uint64_t> stop_after_;
    std::vector<ReadRequest> requests_;
};

}  // namespace tarnvik::testkit
