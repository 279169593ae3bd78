#include "target/Cloner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Utf8Path.h"
#include "common/BufferQueue.h"
#include "common/EventLog.h"
#include "dal/ReadOrZero.h"
#include "target/TargetPathValidation.h"

namespace tarnvik::target {
namespace {

constexpr const char* kComponent = "Cloner";
constexpr std::uint64_t kChunk = 1024 * 1024;
constexpr std::size_t kChunksInFlight = 8;  // bounds the copy's memory to 8 MiB

struct Chunk {
    std::vector<std::uint8_t> bytes;
};

// Hashes what is left of the stream, counting the bytes into done; the hex digest, or "" when
// a read failed (the end of the file is not a failure).
std::string hash_to_end(std::istream& in, os::Sha256& hasher, std::vector<char>& buffer, std::uint64_t& done,
                        const std::function<void(std::uint64_t)>& progress) {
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
    return os::to_hex(hasher.finish());
}

// Hashes the image on a thread of its own while the copy still writes it, up to what has been
// written so far; finish() reads the rest to the end of the file once the copy is closed.
class ReadBack {
public:
    explicit ReadBack(const std::string& path) : in_(utf8_path(path), std::ios::binary), buffer_(kChunk) {
        ok_ = static_cast<bool>(in_) && hasher_.ok();
        if (ok_) thread_ = std::thread([this] { follow(); });
    }
    ~ReadBack() { stop(); }

    void written(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            written_ = bytes;
        }
        cv_.notify_one();
    }
    // Stops following the writer; the bytes read so far stay hashed.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    // After stop() and the image's close: the hex digest of the whole file, or "".
    std::string finish(const std::function<void(std::uint64_t)>& progress) {
        if (!ok_) return "";
        if (progress && done_ > 0) progress(done_);
        return hash_to_end(in_, hasher_, buffer_, done_, progress);
    }

private:
    void follow() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return stopped_ || written_ > done_; });
            if (stopped_) return;
            const std::uint64_t n = std::min<std::uint64_t>(kChunk, written_ - done_);
            lock.unlock();
            // These bytes are written already, so the read does not meet the end of the file.
            in_.read(buffer_.data(), static_cast<std::streamsize>(n));
            const auto got = in_.gcount();
            if (got > 0) hasher_.update(reinterpret_cast<const std::uint8_t*>(buffer_.data()), static_cast<std::size_t>(got));
            lock.lock();
            done_ += got > 0 ? static_cast<std::uint64_t>(got) : 0;
            if (!in_) return;  // finish() reports it
        }
    }

    std::ifstream in_;
    os::Sha256 hasher_;
    std::vector<char> buffer_;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t written_ = 0;
    std::uint64_t done_ = 0;  // bytes hashed; changed by the thread while it runs
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace

Cloner::Cloner(std::string target_path, safety::ConfirmationToken token, const dal::DeviceGeometry& geometry)
    : target_path_(std::move(target_path)), token_(std::move(token)), geometry_(geometry) {
    if (!safety::gate_admits(token_, target_path_)) {
        error_code_ = CloneCode::Denied;
        error_ = "Safety Gate: no valid confirmation token; clone denied.";
        log_event(Security, kComponent, error_ + " path=" + target_path_);
        return;
    }
    admitted_ = true;
    if (geometry_.logical_sector_size == 0) {
        error_code_ = CloneCode::InvalidGeometry;
        error_ = "Invalid geometry: logical sector size is zero.";
        return;
    }
    const auto validation = validate_target_path(target_path_);
    if (!validation.ok) {
        error_code_ = CloneCode::InvalidTarget;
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
        result.code = CloneCode::Denied;
        result.message = "Clone denied: no valid confirmation token.";
        return result;
    }
    if (!validated_) {
        result.code = error_code_;
        result.message = error_;
        return result;
    }
    auto opened = os::open_output_file(target_path_, os::OutputMode::CreateOrTruncate);
    if (!opened.file) {
        result.code = CloneCode::OpenFailed;
        result.message = "Failed to open target: " + target_path_;
        return result;
    }
    const std::uint64_t total = source.geometry().size_bytes;
    os::Sha256 hasher;
    // The read-back hashes the image as it is written, from the file itself.
    ReadBack read_back(target_path_);
    std::function<void(std::uint64_t, std::uint64_t)> copy_progress = [&](std::uint64_t done, std::uint64_t all) {
        read_back.written(done);
        if (progress) progress(ClonePhase::Copying, done, all);
    };
    result.bytes_copied = copy_and_hash(source, hasher, opened.file.get(), copy_progress);
    read_back.stop();
    const bool closed = opened.file->close();
    opened.file.reset();
    if (result.bytes_copied < total || !closed) {
        // The image is cut short (a full disk, a failing target): nothing to verify.
        result.code = CloneCode::WriteFailed;
        result.message = "Write to target file failed: " + target_path_;
        return result;
    }
    // A missing hash never verifies: both sides must be real digests.
    if (hasher.ok()) result.source_sha256 = os::to_hex(hasher.finish());

    std::function<void(std::uint64_t)> verify_progress;
    if (progress) verify_progress = [&](std::uint64_t done) { progress(ClonePhase::Verifying, done, total); };
    result.image_sha256 = read_back.finish(verify_progress);
    if (!result.source_sha256.empty() && result.source_sha256 == result.image_sha256) {
        result.status = OperationStatus::Success;
    } else {
        result.status = OperationStatus::VerificationFailed;
        result.code = CloneCode::VerificationFailed;
        result.message = "Post-clone verification failed: hash mismatch.";
    }
    return result;
}

std::uint64_t copy_and_hash(dal::IBlockSource& source, os::Sha256& hasher, os::IOutputFile* out,
                            const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    // Three stages at once: a thread reads chunk after chunk, this thread writes each in turn,
    // and a third hashes what has been written; a chunk whose write fails is never hashed.
    const std::uint64_t total = source.geometry().size_bytes;
    std::vector<Chunk> chunks(kChunksInFlight);
    BufferQueue<Chunk> free_chunks, to_write, to_hash;
    for (auto& c : chunks) free_chunks.push(&c);
    std::thread reader([&] {
        std::vector<std::uint8_t> scratch;
        for (std::uint64_t p = 0; p < total;) {
            Chunk* c = free_chunks.pop();
            if (!c) break;  // the copy stopped
            const std::uint64_t n = std::min(total - p, kChunk);
            c->bytes.resize(n);
            dal::read_or_zero(source, p, c->bytes, scratch);
            to_write.push(c);
            p += n;
        }
        to_write.close();
    });
    std::thread hashing([&] {
        while (Chunk* c = to_hash.pop()) {
            hasher.update(c->bytes.data(), c->bytes.size());
            free_chunks.push(c);
        }
    });
    std::uint64_t p = 0;
    while (Chunk* c = to_write.pop()) {
        if (out && !out->write(c->bytes.data(), c->bytes.size())) break;
        p += c->bytes.size();
        to_hash.push(c);
        if (progress) progress(p, total);
    }
    free_chunks.close();
    to_hash.close();
    reader.join();
    hashing.join();
    return p;
}

std::string sha256_of_file(const std::string& path, const std::function<void(std::uint64_t)>& progress) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return "";
    os::Sha256 hasher;
    if (!hasher.ok()) return "";
    std::vector<char> buffer(kChunk);
    std::uint64_t done = 0;
    return hash_to_end(in, hasher, buffer, done, progress);
}

}  // namespace tarnvik::target
