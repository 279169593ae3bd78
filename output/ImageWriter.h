// Writes a clone's image on threads of its own and keeps the digest of every 1 MiB block of
// it as read from the source (bytes not rescued as zeros): a writer thread writes the chunks at
// their offsets and pushes the writing to the disk a window at a time, a hasher thread digests
// the blocks, and while the image is written in order from its start a follower reads each
// window back from the disk behind the writer and checks its blocks, so most of the
// verification is done by the time the copy ends.
//
// A chunk that fills a block whole is digested as it is. A block that is filled piece by piece
// (a slow source read in small pieces, the trimming and scraping of a bad area, a resumed clone
// adding to a block of an earlier run) is put together in memory: its bytes are read from the
// image once, the bytes not rescued so far set to zero, and checked against the block's digest
// before anything is added to it, so an image changed since an earlier run is caught.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/BufferQueue.h"
#include "common/PageAlignedAllocator.h"
#include "dal/RescueMap.h"
#include "os/DiskReadBack.h"
#include "os/IOutputFile.h"
#include "os/Sha256.h"
#include "output/CloneResult.h"
#include "output/DigestFile.h"

namespace tarnvik::target {

struct ImageVerification {
    bool read = false;                          // the whole image was read back
    std::string image_sha256;                   // of the image as read back; "" when it was not
    std::vector<std::uint64_t> differing;       // offsets of blocks that do not hold what was read
    std::uint64_t blocks = 0;                   // blocks checked
};

class ImageWriter {
public:
    struct Setup {
        std::uint64_t size = 0;  // the image is already this long
        // What earlier runs rescued into the image, and the digests of its blocks; null for a
        // fresh clone. Both must outlive the writer.
        const dal::RescueMap* rescued_before = nullptr;
        const DigestFile* digests = nullptr;
        // Opens the image for reading from the disk (after it is synced); may be called twice.
        std::function<std::unique_ptr<os::DiskReadBack>()> open_read_back;
    };

    ImageWriter(std::unique_ptr<os::IOutputFile> file, Setup setup);
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Queues bytes[0, n) for image offset pos, taking the buffer by swapping it with a free one.
    // False once a write has failed; nothing more is written then.
    bool write(std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n);
    // Waits until everything queued is written and digested, and syncs the image: what the map
    // calls rescued is then on the disk. False when a write or the sync failed.
    bool flush();
    // Flushes and closes the image. False when a write, the sync or the close failed; the
    // ranges that were queued but not written are in unwritten() then.
    bool close();
    const std::vector<ByteRange>& unwritten() const { return unwritten_; }
    // The platform's error code of the failed write, sync or close (ENOSPC: the disk is full).
    std::uint32_t os_error() const;

    // After flush() or close(): the digests of the blocks changed since the last call (blocks
    // still being put together included), for the digest file.
    std::map<std::uint64_t, os::Sha256Digest> take_changed_digests();
    // The first block found changed on the image since an earlier run read into it.
    std::optional<std::uint64_t> changed_block() const;
    // Before close(), after flush(): zeros over the parts of ranges where the image holds
    // anything else (bytes a run wrote after its last save and before it was killed, where the
    // map calls nothing rescued). False when a read or write failed.
    bool clear(const std::vector<ByteRange>& ranges);
    // The SHA-256 of this run's bytes when they were one run in order over the whole image.
    std::optional<os::Sha256Digest> source_digest() const;

    // After close(), and after the rename when the image got its name: reads the image back
    // from the disk (the part the follower did not check) and checks every block against
    // digests, which must hold the last save. The digest of the whole image is that of the
    // source when one run read all of it in order and every block holds what was read; else it
    // is computed from a read of the whole image.
    ImageVerification verify(const DigestFile& digests, const std::function<void(std::uint64_t done)>& progress);

private:
    struct Chunk {
        PageAlignedBytes bytes;
        std::uint64_t pos = 0;
        std::size_t n = 0;
    };
    struct Assembled {
        std::uint64_t block = 0;
        std::vector<std::uint8_t> bytes;
    };

    void write_chunks();
    void hash_chunks();
    void stream_chunks();
    void digest_part(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t n);
    Assembled& assembled(std::uint64_t block);
    std::optional<os::Sha256Digest> current_digest(std::uint64_t block) const;  // digest_mutex_ held
    std::uint64_t block_length(std::uint64_t block) const;
    void follow();
    void written_in_order(std::uint64_t end);
    void stop_following();
    void fail(std::uint32_t os_error);  // mutex_ held

    std::unique_ptr<os::IOutputFile> file_;
    Setup setup_;
    std::uint64_t size_;
    std::vector<Chunk> chunks_;
    BufferQueue<Chunk> free_, to_write_, to_hash_, to_stream_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t queued_ = 0;  // chunks pushed to to_write_ and not yet back in free_
    bool failed_ = false;
    std::uint32_t os_error_ = 0;
    std::vector<ByteRange> unwritten_;

    // Writer thread only: the bytes written back to back from 0, and how far they are written back.
    std::uint64_t in_order_end_ = 0;
    bool in_order_ = true;
    std::uint64_t started_back_ = 0;
    std::uint64_t written_back_ = 0;

    // The hasher's; guarded by digest_mutex_, which the hasher holds while it digests a chunk.
    mutable std::mutex digest_mutex_;
    dal::RescueMap rescued_;                       // what is rescued on the image, as the hasher saw it
    std::list<Assembled> assembling_;              // most recently used first
    std::map<std::uint64_t, os::Sha256Digest> changed_;
    std::optional<std::uint64_t> changed_block_;  // offset
    std::vector<std::uint8_t> scratch_;

    // The streamer's, until close() has joined it: the digest of this run's bytes while they come
    // in order from the start, on a thread of its own so that neither digest slows the other.
    bool stream_in_order_;
    std::uint64_t stream_end_ = 0;
    std::unique_ptr<os::Sha256> stream_;

    // The follower: reads [0, durable_) back from the disk and checks the blocks the hasher
    // handed it in order (follow_digests_); guarded by mutex_.
    std::uint64_t durable_ = 0;
    bool follow_stopped_ = false;
    std::deque<os::Sha256Digest> follow_digests_;  // of blocks followed_blocks_ + i
    std::uint64_t handed_blocks_ = 0;              // hasher: blocks handed to the follower so far
    bool handing_ = true;                          // hasher: still handing blocks in order
    std::uint64_t followed_ = 0;                   // follower thread only until it is joined
    bool follow_failed_ = false;
    std::vector<std::uint64_t> follow_differing_;
    std::unique_ptr<os::DiskReadBack> reader_;
    std::vector<std::uint8_t> read_buffer_;

    std::thread writer_, hasher_, streamer_, follower_;
    bool closed_ = false;
};

}  // namespace tarnvik::target
