// Reading and decoding thumbnails off the interface thread, and keeping them.
#include "desktop/views/ThumbnailCache.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "operations/DeepScanJob.h"
#include "operations/LeadingBytes.h"

namespace tarnvik::desktop {
namespace {

constexpr int kLoadsAtOnce = 2;
constexpr std::size_t kMaxWaiting = 256;            // the oldest requests beyond these are dropped
constexpr std::uint64_t kMaxPictureBytes = 20 << 20;  // as the preview reads
constexpr int kCacheKiB = 64 * 1024;

QImage decodeThumbnail(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A JPEG is decoded straight at the smaller size.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > ThumbnailCache::kSize || full.height() > ThumbnailCache::kSize))
        reader.setScaledSize(full.scaled(ThumbnailCache::kSize, ThumbnailCache::kSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return image;
    if (image.width() > ThumbnailCache::kSize || image.height() > ThumbnailCache::kSize)
        image = image.scaled(ThumbnailCache::kSize, ThumbnailCache::kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

ThumbnailCache::ThumbnailCache(SourceProvider sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    ready_.setMaxCost(kCacheKiB);
    // The image plugins are loaded here, on the interface thread: one first loaded on a pool
    // thread can keep the process from exiting on Windows.
    for (const char* format : {"jpeg", "png", "gif", "bmp"}) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader probe(&empty, format);
        probe.canRead();
    }
}

QPixmap ThumbnailCache::thumbnail(const scan::CarvedFile& file) {
    if (const QPixmap* pixmap = ready_.object(file.offset)) return *pixmap;
    if (failed_.contains(file.offset)) return {};
    if (!queued_.contains(file.offset)) {
        queued_.insert(file.offset);
        waiting_.push_back(file);
        if (waiting_.size() > kMaxWaiting) {
            queued_.remove(waiting_.front().offset);
            waiting_.pop_front();
        }
        startLoads();
    }
    return {};
}

void ThumbnailCache::startLoads() {
    while (loading_ < kLoadsAtOnce && !waiting_.empty()) {
        // The last asked for is the one on screen now.
        const scan::CarvedFile file = waiting_.back();
        waiting_.pop_back();
        auto source = sources_ ? sources_() : nullptr;
        if (!source) {
            queued_.remove(file.offset);
            continue;
        }
        ++loading_;
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, file] {
            watcher->deleteLater();
            --loading_;
            queued_.remove(file.offset);
            const QImage image = watcher->result();
            if (image.isNull()) {
                failed_.insert(file.offset);
            } else {
                ready_.insert(file.offset, new QPixmap(QPixmap::fromImage(image)),
                              qMax<qsizetype>(1, image.sizeInBytes() / 1024));
            }
            emit thumbnailReady(file.offset);
            startLoads();
        });
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [source = std::move(source), file] {
            if (file.length > kMaxPictureBytes) return QImage();
            return decodeThumbnail(operations::read_leading_bytes(*source, operations::carved_entry(file),
                                                                  kMaxPictureBytes));
        }));
    }
}

}  // namespace tarnvik::desktop
