#include "output/ImageWriter.h"

#include <algorithm>

namespace tarnvik::target {
namespace {

constexpr std::size_t kChunksInFlight = 8;           // with 1 MiB reads, 8 MiB in the pipeline
constexpr std::uint64_t kWindow = 32 * 1024 * 1024;  // the writing is pushed to the disk this much at a time
constexpr std::size_t kReadBack = 1024 * 1024;

}  // namespace

ImageWriter::ImageWriter(std::unique_ptr<os::IOutputFile> file, std::string path, std::uint64_t size)
    : file_(std::move(file)), path_(std::move(path)), size_(size), chunks_(kChunksInFlight), read_buffer_(kReadBack) {
    for (auto& c : chunks_) free_.push(&c);
    writer_ = std::thread([this] { write_chunks(); });
    hasher_ = std::thread([this] { hash_chunks(); });
    follower_ = std::thread([this] { follow(); });
}

ImageWriter::~ImageWriter() {
    close();
    stop_following();
}

bool ImageWriter::write(std::uint64_t pos, std::vector<std::uint8_t>& bytes, std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || closed_) return false;
        ++queued_;
    }
    Chunk* c = free_.pop();
    std::swap(c->bytes, bytes);
    c->pos = pos;
    c->n = n;
    to_write_.push(c);
    return true;
}

bool ImageWriter::flush() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queued_ == 0; });
    if (failed_) return false;
    lock.unlock();
    if (file_->sync()) return true;
    lock.lock();
    failed_ = true;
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
    to_write_.close();
    writer_.join();
    hasher_.join();
    free_.close();
    const bool closed = file_->close();
    std::lock_guard lock(mutex_);
    if (!closed) failed_ = true;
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
                failed_ = true;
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
            if (in_order_) stop_following();
            in_order_ = false;
            // Out of order the windows are not tracked: the whole file is pushed out now and then.
            in_order_end_ += c->n;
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

void ImageWriter::hash_chunks() {
    const auto end_run = [&] {
        if (run_hasher_ && current_.length > 0) {
            current_.digest = run_hasher_->finish();
            runs_.push_back(current_);
        }
    };
    while (Chunk* c = to_hash_.pop()) {
        if (!run_hasher_ || c->pos != current_.offset + current_.length) {
            end_run();
            run_hasher_ = std::make_unique<os::Sha256>();
            if (!run_hasher_->ok()) hashers_ok_ = false;
            current_ = Run{c->pos, 0, {}};
        }
        run_hasher_->update(c->bytes.data(), c->n);
        current_.length += c->n;
        free_.push(c);
        {
            std::lock_guard lock(mutex_);
            --queued_;
        }
        cv_.notify_all();
    }
    end_run();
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
        if (!reader_) reader_ = os::open_disk_read_back(path_);
        while (followed_ < target) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBack, target - followed_));
            if (!reader_ || reader_->read_at(followed_, read_buffer_.data(), n) != static_cast<std::int64_t>(n)) {
                follow_failed_ = true;
                return;
            }
            image_hasher_->update(read_buffer_.data(), n);
            followed_ += n;
        }
    }
}

void ImageWriter::stop_following() {
    {
        std::lock_guard lock(mutex_);
        follow_stopped_ = true;
    }
    cv_.notify_all();
    if (follower_.joinable() && follower_.get_id() != std::this_thread::get_id()) follower_.join();
}

ImageVerification ImageWriter::verify(const std::string& path, const std::function<void(std::uint64_t)>& progress) {
    ImageVerification v;
    stop_following();
    if (!closed_ || follow_failed_) return v;
    // Opened now that all of the image is synced, so none of it is read from the cache.
    reader_ = os::open_disk_read_back(path);
    if (!reader_) return v;
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });
    const bool one_run = runs_.size() == 1 && runs_[0].offset == 0 && runs_[0].length == size_;
    if (!one_run) {
        // The runs are checked one by one, each from its start: the follower's work is not enough.
        image_hasher_ = std::make_unique<os::Sha256>();
        followed_ = 0;
    }
    if (!image_hasher_->ok()) return v;

    // One pass over the image from where the follower stopped; each run is checked as its end is read.
    bool runs_match = hashers_ok_;
    std::size_t next = 0;               // the first run not yet checked
    std::unique_ptr<os::Sha256> check;  // of runs_[next], once its start has been read
    const auto feed = [&](std::uint64_t at, const std::uint8_t* bytes, std::uint64_t n) {
        const std::uint64_t end = at + n;
        while (next < runs_.size() && runs_[next].offset < end) {
            const Run& run = runs_[next];
            const std::uint64_t run_end = run.offset + run.length;
            if (!check) check = std::make_unique<os::Sha256>();
            const std::uint64_t from = std::max(at, run.offset);
            const std::uint64_t to = std::min(end, run_end);
            if (to > from) check->update(bytes + (from - at), static_cast<std::size_t>(to - from));
            if (run_end > end) break;
            if (check->finish() != run.digest) runs_match = false;
            check.reset();
            ++next;
        }
    };
    for (std::uint64_t at = followed_; at < size_;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBack, size_ - at));
        if (reader_->read_at(at, read_buffer_.data(), n) != static_cast<std::int64_t>(n)) return v;
        image_hasher_->update(read_buffer_.data(), n);
        if (!one_run) feed(at, read_buffer_.data(), n);
        at += n;
        if (progress) progress(at);
    }
    const auto image = image_hasher_->finish();
    v.image_sha256 = os::to_hex(image);
    if (one_run) {
        v.matches = hashers_ok_ && image == runs_[0].digest;
        v.written_sha256 = os::to_hex(runs_[0].digest);
        return v;
    }
    if (next < runs_.size()) runs_match = false;  // a run beyond the end of the image
    v.matches = runs_match;
    if (runs_match) v.written_sha256 = v.image_sha256;
    return v;
}

}  // namespace tarnvik::target
