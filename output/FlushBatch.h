// Makes recovered files durable many at a time. Forcing each file and its folder to the disk on
// its own costs two flushes per file, and a recovery of many small files is then bound by the
// flushes rather than by its reads and writes. A batch takes files whose last byte is written
// (their write-back to the disk is started at once, so it runs while the next ones are
// written) and, when it holds enough files, bytes or age, flushes them together: every file is
// forced to the disk and then given its name, every folder that got a name is forced to the
// disk once, and only then is each file closed and its outcome delivered. So a file only has
// its name once its bytes are on the disk, nothing is reported recovered before it is durable,
// and whatever stops the process in between (kill -9, a crash) leaves the batch's files under
// their temporary names, which the next recovery into the folder removes as leftovers. Any
// failure while a batch is flushed fails every file of that batch and no other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "os/OutputDirectory.h"
#include "output/FileTarget.h"

namespace tarnvik::target {

struct FlushLimits {
    std::size_t files = 256;                     // bounded well below the usual limit of open files
    std::uint64_t bytes = 256ULL * 1024 * 1024;  // what waits in the page cache, unflushed
    std::chrono::milliseconds age{2000};         // how long a file waits to be reported
};

class FlushBatch {
public:
    // The file's outcome, once its batch is flushed: finished true when it is on the disk under
    // file.name(); otherwise file.error() says why (nothing of it is left under a name).
    using Delivered = std::function<void(FileTarget& file, bool finished)>;

    explicit FlushBatch(FlushLimits limits = {});
    ~FlushBatch();  // flushes what it still holds
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;

    // Takes file once its last byte is written, with the folder it is in (kept open until the
    // flush). A file whose writing failed is delivered at once, unfinished. Flushes when the
    // batch is full.
    void add(std::unique_ptr<FileTarget> file, std::shared_ptr<os::IOutputDirectory> folder, Delivered delivered);
    // Flushes when the batch holds a file that has waited longer than the age limit.
    void flush_if_due();
    // Flushes everything the batch holds now and delivers each outcome, in the order added.
    void flush();

    bool empty() const { return held_.empty(); }
    std::size_t size() const { return held_.size(); }

private:
    struct Held {
        std::unique_ptr<FileTarget> file;
        std::shared_ptr<os::IOutputDirectory> folder;
        Delivered delivered;
    };

    FlushLimits limits_;
    std::vector<Held> held_;
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point oldest_{};
};

}  // namespace tarnvik::target
