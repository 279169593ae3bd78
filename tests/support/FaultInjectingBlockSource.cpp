/*
 * Stands between a caller and another block source, logging each read and then failing it, cutting
 * it short or passing it on. The setup calls store rules that read() applies in a fixed order: the
 * request limit, the failing ranges in the order they were added, then the short-read cuts. The
 * request log is also the counter behind fail_after and stop_after, so clear_requests() restarts
 * both counts. One mutex guards rules and log, and it is released before the inner source reads.
 */
#include "tests/support/FaultInjectingBlockSource.h"

namespace tarnvik::testkit {
namespace {
// Ranges are half-open: [0, 512) and [512, 1024) do not overlap, and an empty range overlaps
// nothing.
bool overlaps(std::uint64_t a, std::uint64_t alen, std::uint64_t b, std::uint64_t blen) {
    return alen > 0 && blen > 0 && a < b + blen && b < a + alen;
}
}  // namespace

void FaultInjectingBlockSource::fail_range(std::uint64_t offset, std::uint64_t length, std::uint32_t os_error,
                                           std::optional<std::uint32_t> fail_count) {
    std::lock_guard lock(mutex_);
    faults_.push_back({offset, length, os_error, fail_count});
}

void FaultInjectingBlockSource::short_read_at(std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    short_at_.push_back(offset);
}

void FaultInjectingBlockSource::fail_after(std::uint64_t requests) {
    std::lock_guard lock(mutex_);
    fail_after_ = requests;
}

void FaultInjectingBlockSource::stop_after(std::uint64_t requests) {
    std::lock_guard lock(mutex_);
    stop_after_ = requests;
}

bool FaultInjectingBlockSource::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_after_ && requests_.size() >= *stop_after_;
}

// Counts injected errors only; an error from the inner source leaves the flag false.
std::uint64_t FaultInjectingBlockSource::failed_request_count() const {
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    for (const auto& r : requests_) n += r.failed ? 1 : 0;
    return n;
}

dal::ReadResult FaultInjectingBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::uint64_t limit = buffer.size();
    {
        std::lock_guard lock(mutex_);
        // Logged before the limit is tested, so the count includes this request: after
        // fail_after(3) the fourth read is the first to fail.
        requests_.push_back({offset, buffer.size(), false});
        if (fail_after_ && requests_.size() > *fail_after_) {
            requests_.back().failed = true;
            dal::ReadResult r;
            r.error = dal::IoError{offset, buffer.size(), 5};
            r.elapsed_us = 1;
            return r;
        }
        for (auto& f : faults_) {
            if (!overlaps(offset, buffer.size(), f.offset, f.length)) continue;
            if (f.remaining) {
                // A used-up fault is passed over, so a later one covering the same bytes can still
                // fail the request.
                if (*f.remaining == 0) continue;
                --*f.remaining;
            }
            requests_.back().failed = true;
            dal::ReadResult r;
            r.error = dal::IoError{offset, buffer.size(), f.os_error};
            r.elapsed_us = 1;
            return r;
        }
        // The nearest cut wins. Reading 2048 bytes at 1024 with a cut at 1536 leaves 512; a cut at
        // 1024 itself leaves 0.
        for (auto at : short_at_)
            if (at >= offset && at < offset + buffer.size()) limit = std::min(limit, at - offset);
    }
    if (limit == buffer.size()) return inner_.read(offset, buffer);
    dal::ReadResult r;
    r.elapsed_us = 1;
    if (limit == 0) return r;
    // Read whole sectors up to the cut, then report only the bytes before it.
    const std::uint32_t sector = inner_.geometry().logical_sector_size;
    // Rounds up to a sector: a limit of 700 with 512-byte sectors reads 1024. This fits the buffer
    // when the request was whole sectors, and the bytes after the cut are still written to it.
    const std::uint64_t whole = (limit + sector - 1) / sector * sector;
    r = inner_.read(offset, buffer.subspan(0, whole));
    if (!r.error && r.bytes_read > limit) r.bytes_read = limit;
    return r;
}

std::vector<ReadRequest> FaultInjectingBlockSource::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint64_t FaultInjectingBlockSource::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::uint64_t FaultInjectingBlockSource::requests_touching(std::uint64_t offset, std::uint64_t length) const {
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    for (const auto& r : requests_)
        if (overlaps(r.offset, r.length, offset, length)) ++n;
    return n;
}

void FaultInjectingBlockSource::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace tarnvik::testkit
