/*
 * Writes an image chunk by chunk, digests it block by block, and checks it by reading it back.
 * write() hands a chunk to the writer thread, which passes it to the hasher and then the streamer,
 * which returns it to the free chunks. While the image is written in order, a fourth thread
 * follows behind, comparing what has reached the disk with the hasher's digests. mutex_ guards the
 * failure state, the count of queued chunks and the hand-over to the follower; digest_mutex_
 * guards the block digests. close() has to come before source_digest() and verify(), which give no
 * result without it.
 */
#include "output/ImageWriter.h"

#include <algorithm>
#include <cstring>

namespace tarnvik::target {
namespace {

constexpr std::size_t kChunksInFlight = 8;           // with 1 MiB reads, 8 MiB in the pipeline
constexpr std::uint64_t kWindow = 32 * 1024 * 1024;  // the writing is pushed to the disk this much at a time
constexpr std::size_t kAssembling = 32;              // blocks put together in memory at once
static_assert(kWindow % kDigestBlock == 0, "the follower checks whole blocks");

// Comparing the bytes with themselves shifted by one shows that each equals its neighbour, so a
// zero first byte makes them all zero. No bytes count as zero.
bool all_zero(const std::uint8_t* p, std::size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

ImageWriter::ImageWriter(std::unique_ptr<os::IOutputFile> file, Setup setup)
    : file_(std::move(file)),
      setup_(std::move(setup)),
      size_(setup_.size),
      chunks_(kChunksInFlight),
      rescued_(setup_.size),
      stream_in_order_(setup_.rescued_before == nullptr),
      stream_(std::make_unique<os::Sha256>()),
      read_buffer_(kDigestBlock) {
    // Bytes rescued earlier must be known before the hasher starts: assembled() zeroes whatever
    // rescued_ does not list.
    if (setup_.rescued_before)
        for (const auto& b : setup_.rescued_before->blocks_with(dal::BlockStatus::Finished))
            rescued_.set(b.pos, b.size, dal::BlockStatus::Finished);
    if (!stream_->ok()) stream_in_order_ = false;
    for (auto& c : chunks_) free_.push(&c);
    // The threads start last, when the chunks, rescued_ and the digest state they use are set up.
    writer_ = std::thread([this] { write_chunks(); });
    hasher_ = std::thread([this] { hash_chunks(); });
    streamer_ = std::thread([this] { stream_chunks(); });
    follower_ = std::thread([this] { follow(); });
}

// close() joins the three pipeline threads but not the follower. A std::thread destroyed while
// joinable ends the process, so both calls are needed.
ImageWriter::~ImageWriter() {
    close();
    stop_following();
}

// The caller holds mutex_. The first nonzero error code is kept, so the chunks refused after a
// failure do not hide its cause.
void ImageWriter::fail(std::uint32_t os_error) {
    failed_ = true;
    if (os_error_ == 0) os_error_ = os_error;
}

std::uint32_t ImageWriter::os_error() const {
    std::lock_guard lock(mutex_);
    return os_error_;
}

// True means queued, not written: a failed write shows in a later write(), flush() or close(). The
// buffers are swapped instead of copied, so the caller gets back an older chunk's buffer and must
// not count on its contents.
bool ImageWriter::write(std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || closed_) return false;
        // Counted before the chunk is queued, so that a flush() cannot see zero while it is on its
        // way.
        ++queued_;
    }
    Chunk* c = free_.pop();
    std::swap(c->bytes, bytes);
    c->pos = pos;
    c->n = n;
    to_write_.push(c);
    return true;
}

// queued_ reaches zero when the chunks have been through the streamer or have failed to be
// written, so the digests are up to date here too. The lock is released for the sync, which can
// take long.
bool ImageWriter::flush() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queued_ == 0; });
    if (failed_) return false;
    lock.unlock();
    if (file_->sync()) return true;
    lock.lock();
    fail(file_->last_error());
    return false;
}

bool ImageWriter::close() {
    if (closed_) {
        std::lock_guard lock(mutex_);
        return !failed_;
    }
    const bool flushed = flush();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Closing the first queue ends the threads in turn: the writer drains it and closes to_hash_,
    // then the hasher drains that and closes to_stream_. free_ is closed after the joins because
    // the threads push chunks back to it until they end.
    to_write_.close();
    writer_.join();
    hasher_.join();
    streamer_.join();
    free_.close();
    const bool closed = file_->close();
    std::lock_guard lock(mutex_);
    if (!closed) fail(file_->last_error());
    return flushed && closed && !failed_;
}

void ImageWriter::write_chunks() {
    while (Chunk* c = to_write_.pop()) {
        bool ok;
        {
            std::lock_guard lock(mutex_);
            ok = !failed_;
        }
        if (ok) ok = file_->write_at(c->pos, c->bytes.data(), c->n);
        if (!ok) {
            {
                std::lock_guard lock(mutex_);
                fail(file_->last_error());
                // A chunk that failed, or came after a failure, skips the hasher and the streamer,
                // so it is taken off queued_ here. Otherwise flush() would wait for it forever.
                unwritten_.push_back({c->pos, c->n});
                --queued_;
            }
            free_.push(c);
            cv_.notify_all();
            continue;
        }
        if (in_order_ && c->pos == in_order_end_) {
            written_in_order(in_order_end_ + c->n);
        } else {
            // Done once, at the first chunk out of order: no more windows are published to the
            // follower after that.
            if (in_order_) stop_following();
            in_order_ = false;
            // Out of order the windows are not tracked: the whole file is pushed out now and then.
            in_order_end_ += c->n;
            // From here on in_order_end_ is no longer a position but a running count of bytes,
            // used to space the pushes.
            if (in_order_end_ - written_back_ >= kWindow) {
                file_->write_back(0, 0);
                written_back_ = in_order_end_;
            }
        }
        to_hash_.push(c);
    }
    to_hash_.close();
}

void ImageWriter::written_in_order(std::uint64_t end) {
    in_order_end_ = end;
    // Each full window is started on its way to the disk; the one before it is waited for,
    // dropped from the cache, and handed to the follower, which reads it back from the disk.
    while (in_order_end_ - started_back_ >= kWindow) {
        file_->start_write_back(started_back_, kWindow);
        started_back_ += kWindow;
    }
    bool moved = false;
    // The newest started window is left to run while the one before it is waited for. With 64 MiB
    // written, two windows are started and the first is waited for, so durable_ becomes 32 MiB; at
    // 96 MiB it becomes 64 MiB.
    while (started_back_ - written_back_ >= 2 * kWindow) {
        if (!file_->write_back(written_back_, kWindow)) return;
        written_back_ += kWindow;
        moved = true;
    }
    if (!moved) return;
    {
        std::lock_guard lock(mutex_);
        durable_ = written_back_;
    }
    cv_.notify_all();
}

// The last block may be short: an image of two and a half blocks gives half a block for block 2.
// The block must start before size_, or the subtraction wraps around.
std::uint64_t ImageWriter::block_length(std::uint64_t block) const {
    return std::min(kDigestBlock, size_ - block * kDigestBlock);
}

// A digest made in this run replaces the one from setup_, which describes the block as it was
// before.
std::optional<os::Sha256Digest> ImageWriter::current_digest(std::uint64_t block) const {
    if (auto it = changed_.find(block); it != changed_.end()) return it->second;
    if (setup_.digests) return setup_.digests->digest(block);
    return std::nullopt;
}

ImageWriter::Assembled& ImageWriter::assembled(std::uint64_t block) {
    for (auto it = assembling_.begin(); it != assembling_.end(); ++it)
        if (it->block == block) {
            // The list is kept with the most recently used block in front. Splicing moves the node
            // without copying the block's bytes.
            assembling_.splice(assembling_.begin(), assembling_, it);
            return assembling_.front();
        }
    // The block as the image holds it, with what is not rescued as zeros: it must be what its
    // digest says (all zeros when it has none).
    Assembled a;
    a.block = block;
    const std::uint64_t start = block * kDigestBlock;
    a.bytes.assign(static_cast<std::size_t>(block_length(block)), 0);
    const std::int64_t got = file_->read_at(start, a.bytes.data(), a.bytes.size());
    if (got < static_cast<std::int64_t>(a.bytes.size()))
        std::fill(a.bytes.begin() + std::max<std::int64_t>(got, 0), a.bytes.end(), std::uint8_t{0});
    std::uint64_t kept = start;  // bytes before it are decided
    // Zeroes the gaps between the rescued parts. In a block of 100 bytes with 20 to 50 and 80 to
    // 100 rescued, it clears 0 to 20, moves kept to 50, clears 50 to 80 and moves kept to 100. The
    // parts must come in ascending order and not start before the block.
    for (const auto& b : rescued_.blocks_with(dal::BlockStatus::Finished, start, start + a.bytes.size())) {
        std::fill(a.bytes.begin() + static_cast<std::ptrdiff_t>(kept - start),
                  a.bytes.begin() + static_cast<std::ptrdiff_t>(b.pos - start), std::uint8_t{0});
        kept = std::min(b.pos + b.size, start + a.bytes.size());
    }
    std::fill(a.bytes.begin() + static_cast<std::ptrdiff_t>(kept - start), a.bytes.end(), std::uint8_t{0});
    // The writer is ahead of the hasher, so the read may already contain new bytes. Those not yet
    // in rescued_ were zeroed above, which lets the block be compared with its earlier digest.
    const auto expected = current_digest(block);
    const bool same = expected ? os::sha256_of(a.bytes.data(), a.bytes.size()) == *expected
                               : all_zero(a.bytes.data(), a.bytes.size());
    if (!same && (!changed_block_ || start < *changed_block_)) changed_block_ = start;
    assembling_.push_front(std::move(a));
    // The least recently used block leaves memory with its digest saved in changed_, against which
    // it is checked if it has to be assembled again.
    if (assembling_.size() > kAssembling) {
        const Assembled& last = assembling_.back();
        changed_[last.block] = os::sha256_of(last.bytes.data(), last.bytes.size());
        assembling_.pop_back();
    }
    return assembling_.front();
}

// The part must lie within one block, and the caller holds digest_mutex_.
void ImageWriter::digest_part(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t n) {
    const std::uint64_t block = pos / kDigestBlock;
    const std::uint64_t start = block * kDigestBlock;
    const std::uint64_t length = block_length(block);
    bool cached = false;
    for (const auto& a : assembling_) cached = cached || a.block == block;
    std::optional<os::Sha256Digest> complete;  // the block's digest, when this part completed it
    // A whole block needs no read from the file. If it is being assembled it takes the other path,
    // since the older copy in memory would later replace its digest with an outdated one.
    if (pos == start && n == length && !cached) {
        complete = os::sha256_of(bytes, static_cast<std::size_t>(n));
        changed_[block] = *complete;
        rescued_.set(pos, n, dal::BlockStatus::Finished);
    } else {
        // Must come before rescued_ is updated: the new part would otherwise count as old content
        // in the check against the earlier digest.
        Assembled& a = assembled(block);
        std::memcpy(a.bytes.data() + (pos - start), bytes, static_cast<std::size_t>(n));
        rescued_.set(pos, n, dal::BlockStatus::Finished);
        // A block read in pieces (the first reads of a source are small) is done with once it
        // is whole, like one read in one piece.
        std::uint64_t have = 0;
        for (const auto& b : rescued_.blocks_with(dal::BlockStatus::Finished, start, start + length)) have += b.size;
        if (have == length) {
            complete = os::sha256_of(a.bytes.data(), a.bytes.size());
            changed_[block] = *complete;
            assembling_.remove_if([&](const Assembled& x) { return x.block == block; });
        }
    }
    // Blocks completed in order from the start are handed to the follower, which checks them
    // as it reads the image back.
    if (!handing_) return;
    if (complete && block == handed_blocks_) {
        {
            std::lock_guard lock(mutex_);
            follow_digests_.push_back(*complete);
        }
        ++handed_blocks_;
        cv_.notify_all();
    } else if (block != handed_blocks_) {
        // The follower matches digests to blocks by order alone, so the first part outside the
        // expected block ends the handing over for good.
        handing_ = false;
    }
}

void ImageWriter::hash_chunks() {
    while (Chunk* c = to_hash_.pop()) {
        {
            std::lock_guard lock(digest_mutex_);
            // Splits the chunk at block boundaries. One block's length of data starting at block
            // 1.5 becomes two parts, the second half of block 1 and the first half of block 2.
            for (std::uint64_t at = 0; at < c->n;) {
                const std::uint64_t pos = c->pos + at;
                const std::uint64_t n = std::min<std::uint64_t>(c->n - at, kDigestBlock - pos % kDigestBlock);
                digest_part(pos, c->bytes.data() + at, n);
                at += n;
            }
        }
        to_stream_.push(c);
    }
    to_stream_.close();
}

void ImageWriter::stream_chunks() {
    while (Chunk* c = to_stream_.pop()) {
        // A running digest cannot take bytes late or twice, so one chunk out of place rules out
        // the source's digest for the rest of the run.
        if (stream_in_order_ && c->pos == stream_end_) {
            stream_->update(c->bytes.data(), c->n);
            stream_end_ += c->n;
        } else {
            stream_in_order_ = false;
        }
        free_.push(c);
        {
            std::lock_guard lock(mutex_);
            --queued_;
        }
        cv_.notify_all();
    }
}

std::map<std::uint64_t, os::Sha256Digest> ImageWriter::take_changed_digests() {
    std::lock_guard lock(digest_mutex_);
    // Blocks still being assembled are included as they stand, with zeros for what is missing.
    // They stay in memory, so a later call reports them again.
    for (const auto& a : assembling_) changed_[a.block] = os::sha256_of(a.bytes.data(), a.bytes.size());
    std::map<std::uint64_t, os::Sha256Digest> taken;
    taken.swap(changed_);
    return taken;
}

std::optional<std::uint64_t> ImageWriter::changed_block() const {
    std::lock_guard lock(digest_mutex_);
    return changed_block_;
}

std::optional<os::Sha256Digest> ImageWriter::source_digest() const {
    // Read after close() has joined the streamer.
    if (!closed_ || !stream_in_order_ || stream_end_ != size_) return std::nullopt;
    // finish() may be called again: it gives the same digest.
    return stream_->finish();
}

// Works directly on the file, past the queue. Ranges that are already zero are only read; a short
// read returns false without marking the writer as failed, while a failed write marks it.
bool ImageWriter::clear(const std::vector<ByteRange>& ranges) {
    std::vector<std::uint8_t> zeros;
    for (const auto& r : ranges) {
        for (std::uint64_t at = r.offset; at < r.offset + r.length;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlock, r.offset + r.length - at));
            scratch_.resize(n);
            if (file_->read_at(at, scratch_.data(), n) != static_cast<std::int64_t>(n)) return false;
            if (!all_zero(scratch_.data(), n)) {
                zeros.assign(n, 0);
                if (!file_->write_at(at, zeros.data(), n)) {
                    std::lock_guard lock(mutex_);
                    fail(file_->last_error());
                    return false;
                }
            }
            at += n;
        }
    }
    return true;
}

void ImageWriter::follow() {
    while (true) {
        std::uint64_t target;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return follow_stopped_ || durable_ > followed_; });
            if (follow_stopped_) return;
            target = durable_;
        }
        // Opened when the first window is durable, so an image that never gets that far opens no
        // reader here.
        if (!reader_ && setup_.open_read_back) reader_ = setup_.open_read_back();
        while (followed_ < target) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlock, target - followed_));
            if (!reader_ || reader_->read_at(followed_, read_buffer_.data(), n) != static_cast<std::int64_t>(n)) {
                follow_failed_ = true;
                return;
            }
            const auto digest = os::sha256_of(read_buffer_.data(), n);
            os::Sha256Digest expected;
            {
                // The hasher hands the block's digest on soon after the writer wrote it.
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return follow_stopped_ || !follow_digests_.empty(); });
                // Empty here means the follower was stopped. followed_ then still points at the
                // block just read, so verify() checks it again.
                if (follow_digests_.empty()) return;
                expected = follow_digests_.front();
                follow_digests_.pop_front();
            }
            if (digest != expected) follow_differing_.push_back(followed_);
            followed_ += n;
        }
    }
}

void ImageWriter::stop_following() {
    {
        // Set under the mutex so that a follower about to wait cannot miss the wake-up. Calling
        // this again is harmless, as the thread is then no longer joinable.
        std::lock_guard lock(mutex_);
        follow_stopped_ = true;
    }
    cv_.notify_all();
    if (follower_.joinable() && follower_.get_id() != std::this_thread::get_id()) follower_.join();
}

ImageVerification ImageWriter::verify(const DigestFile& digests,
                                      const std::function<void(std::uint64_t)>& progress) {
    ImageVerification v;
    // Once the follower is joined, its results can be read without the lock. The early returns
    // below leave the result without its read mark.
    stop_following();
    if (!closed_ || follow_failed_) return v;
    // Opened now that all of the image is synced, so none of it is read from the cache.
    reader_ = setup_.open_read_back ? setup_.open_read_back() : nullptr;
    if (!reader_) return v;
    v.differing = follow_differing_;
    const auto whole = source_digest();
    // Without the source's digest, the image's is computed from a read of all of it.
    std::unique_ptr<os::Sha256> image_hasher;
    if (!whole) {
        image_hasher = std::make_unique<os::Sha256>();
        if (!image_hasher->ok()) return v;
    }
    const std::uint64_t blocks = (size_ + kDigestBlock - 1) / kDigestBlock;
    const std::uint64_t checked = followed_ / kDigestBlock;  // by the follower
    constexpr std::uint64_t kBatch = 4096;                    // digests read from the file at once
    std::vector<std::optional<os::Sha256Digest>> expected;
    std::uint64_t batch_first = 0;
    const auto zeros_of = [&](std::size_t n) {
        std::fill(read_buffer_.begin(), read_buffer_.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
        return os::sha256_of(read_buffer_.data(), n);
    };
    const auto zero_block = zeros_of(kDigestBlock);
    // With the source's digest, reading resumes where the follower stopped: 64 of 100 blocks
    // checked leaves 64 to 99. Without it all 100 are read for the image's digest, and those
    // before 64 are hashed but not compared again.
    for (std::uint64_t block = whole ? checked : 0; block < blocks; ++block) {
        const std::uint64_t at = block * kDigestBlock;
        const std::size_t n = static_cast<std::size_t>(block_length(block));
        if (reader_->read_at(at, read_buffer_.data(), n) != static_cast<std::int64_t>(n)) return v;
        if (image_hasher) image_hasher->update(read_buffer_.data(), n);
        if (block >= checked) {
            if (expected.empty() || block >= batch_first + expected.size()) {
                batch_first = block;
                expected = digests.digests(block, kBatch);
            }
            const auto& want = expected[static_cast<std::size_t>(block - batch_first)];
            const auto zero = want ? os::Sha256Digest{} : (n == kDigestBlock ? zero_block : zeros_of(n));
            if (os::sha256_of(read_buffer_.data(), n) != (want ? *want : zero)) v.differing.push_back(at);
        }
        if (progress) progress(at + n);
    }
    v.read = true;
    v.blocks = blocks;
    // Every block holds what was read: the image is the source as read, byte for byte.
    if (whole && v.differing.empty()) v.image_sha256 = os::to_hex(*whole);
    // Computed from the image itself, so it is given even when blocks differ.
    if (image_hasher) v.image_sha256 = os::to_hex(image_hasher->finish());
    return v;
}

}  // namespace tarnvik::target
