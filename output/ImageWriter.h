// Writes the blocks a clone reads into its image, in any order, and verifies the image from the
// disk afterwards. Three threads besides the caller's: one writes, one hashes what was written
// (one digest per run of blocks written back to back), and one reads the image back from the
// disk behind the writing while the blocks come in order from byte 0, as they do from a healthy
// source; what it has not reached is read back by verify(). The image is hashed once as it is
// read back: with one run over the whole image that digest is compared with the run's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/BufferQueue.h"
#include "os/DiskReadBack.h"
#include "os/IOutputFile.h"
#include "os/Sha256.h"
#include "output/CloneResult.h"

namespace tarnvik::target {

struct ImageVerification {
    std::string image_sha256;    // of the whole image as read back; "" when it could not be read
    std::string written_sha256;  // of the bytes as they were written, see verify()
    bool matches = false;        // every run written reads back as written
};

class ImageWriter {
public:
    // file is open on the image at path, which is already size bytes long.
    ImageWriter(std::unique_ptr<os::IOutputFile> file, std::string path, std::uint64_t size);
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Queues bytes[0, n) for image offset pos, taking the buffer by swapping it with a free one.
    // False once a write has failed; nothing more is written then.
    bool write(std::uint64_t pos, std::vector<std::uint8_t>& bytes, std::size_t n);
    // Waits until everything queued is written and syncs the image: what the map calls
    // rescued is then on the disk. False when a write or the sync failed.
    bool flush();
    // Flushes and closes the image. False when a write, the sync or the close failed; the
    // ranges that were queued but not written are in unwritten() then.
    bool close();
    const std::vector<ByteRange>& unwritten() const { return unwritten_; }

    // After close(), and after a rename when path is the image's new name: reads the rest of the
    // image back from the disk and checks every run against its digest. written_sha256 is the
    // digest of the run when one run from byte 0 filled the whole image; otherwise, when every
    // run matched, that of the image read back, which then holds exactly what was written.
    ImageVerification verify(const std::string& path, const std::function<void(std::uint64_t done)>& progress);

private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::uint64_t pos = 0;
        std::size_t n = 0;
    };
    struct Run {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        os::Sha256Digest digest{};
    };

    void write_chunks();
    void hash_chunks();
    void follow();
    void written_in_order(std::uint64_t end);
    void stop_following();

    std::unique_ptr<os::IOutputFile> file_;
    std::string path_;
    std::uint64_t size_;
    std::vector<Chunk> chunks_;
    BufferQueue<Chunk> free_, to_write_, to_hash_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t queued_ = 0;  // chunks pushed to to_write_ and not yet back in free_
    bool failed_ = false;
    std::vector<ByteRange> unwritten_;

    // Writer thread only: the bytes written back to back from 0, and how far they are written back.
    std::uint64_t in_order_end_ = 0;
    bool in_order_ = true;
    std::uint64_t started_back_ = 0;
    std::uint64_t written_back_ = 0;

    // Hasher thread only until close() has joined it.
    std::vector<Run> runs_;
    std::unique_ptr<os::Sha256> run_hasher_;
    Run current_;
    bool hashers_ok_ = true;

    // The follower: reads [0, durable_) back from the disk; guarded by mutex_.
    std::uint64_t durable_ = 0;
    bool follow_stopped_ = false;
    std::uint64_t followed_ = 0;  // follower thread only until it is joined
    bool follow_failed_ = false;
    std::unique_ptr<os::DiskReadBack> reader_;
    std::unique_ptr<os::Sha256> image_hasher_ = std::make_unique<os::Sha256>();
    std::vector<std::uint8_t> read_buffer_;

    std::thread writer_, hasher_, follower_;
    bool closed_ = false;
};

}  // namespace tarnvik::target
