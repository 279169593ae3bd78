#include "target/Cloner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/EventLog.h"
#include "recover/ReadOrZero.h"
#include "target/TargetPathValidation.h"

namespace tarnvik::target {
namespace {

constexpr const char* kComponent = "Cloner";
constexpr std::uint64_t kChunk = 1024 * 1024;

}  // namespace

Cloner::Cloner(std::string target_path, recover::ConfirmationToken token, const dal::DeviceGeometry& geometry)
    : target_path_(std::move(target_path)), token_(std::move(token)), geometry_(geometry) {
    if (!recover::gate_admits(token_, target_path_)) {
        error_ = "Safety Gate: no valid confirmation token; clone denied.";
        log_event(Security, kComponent, error_ + " path=" + target_path_);
        return;
    }
    admitted_ = true;
    if (geometry_.logical_sector_size == 0) {
        error_ = "Invalid geometry: logical sector size is zero.";
        return;
    }
    const auto validation = validate_target_path(target_path_);
    if (!validation.ok) {
        error_ = "Target path rejected: " + validation.error;
        log_event(Security, kComponent, error_);
        return;
    }
    target_path_ = validation.resolved_path;
    validated_ = true;
}

CloneResult Cloner::clone(dal::IBlockSource& source, const CloneProgress& progress) {
    CloneResult result;
    if (!admitted_) {
        result.status = OperationStatus::Denied;
        result.message = "Clone denied: no valid confirmation token.";
        return result;
    }
    if (!validated_) {
        result.message = error_;
        return result;
    }
    auto opened = os::open_output_file(target_path_, os::OutputMode::CreateOrTruncate);
    if (!opened.file) {
        result.message = "Failed to open target: " + target_path_;
        return result;
    }
    const std::uint64_t total = source.geometry().size_bytes;
    Sha256 hasher;
    std::function<void(std::uint64_t, std::uint64_t)> copy_progress;
    if (progress) copy_progress = [&](std::uint64_t done, std::uint64_t all) { progress(ClonePhase::Copying, done, all); };
    result.bytes_copied = copy_and_hash(source, hasher, opened.file.get(), copy_progress);
    const bool closed = opened.file->close();
    opened.file.reset();
    if (result.bytes_copied < total || !closed) {
        // The image is cut short (a full disk, a failing target): nothing to verify.
        result.message = "Write to target file failed: " + target_path_;
        return result;
    }
    // A missing hash never verifies: both sides must be real digests.
    if (hasher.ok()) result.source_sha256 = to_hex(hasher.finish());

    std::function<void(std::uint64_t)> verify_progress;
    if (progress) verify_progress = [&](std::uint64_t done) { progress(ClonePhase::Verifying, done, total); };
    result.image_sha256 = sha256_of_file(target_path_, verify_progress);
    if (!result.source_sha256.empty() && result.source_sha256 == result.image_sha256) {
        result.status = OperationStatus::Success;
    } else {
        result.status = OperationStatus::VerificationFailed;
        result.message = "Post-clone verification failed: hash mismatch.";
    }
    return result;
}

std::uint64_t copy_and_hash(dal::IBlockSource& source, Sha256& hasher, os::IOutputFile* out,
                            const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const std::uint64_t total = source.geometry().size_bytes;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> scratch;
    std::uint64_t p = 0;
    while (p < total) {
        const std::uint64_t n = std::min(total - p, kChunk);
        buffer.resize(n);
        recover::read_or_zero(source, p, buffer, scratch);
        if (out && !out->write(buffer.data(), n)) return p;
        hasher.update(buffer.data(), n);
        p += n;
        if (progress) progress(p, total);
    }
    return p;
}

std::string sha256_of_file(const std::string& path, const std::function<void(std::uint64_t)>& progress) {
    std::ifstream in(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())),
                     std::ios::binary);
    if (!in) return "";
    Sha256 hasher;
    if (!hasher.ok()) return "";
    std::vector<char> buffer(kChunk);
    std::uint64_t done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) {
            hasher.update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
            if (progress) progress(done);
        }
    }
    if (in.bad()) return "";
    return to_hex(hasher.finish());
}

}  // namespace tarnvik::target
