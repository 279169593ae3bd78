// The thumbnails of carved pictures for the found-files grid: each read from the drive and
// decoded on a pool thread from the carved bytes, at most two at a time and the most recently
// asked first, then kept (up to 64 MiB of them) by the file's offset. A picture that cannot be
// decoded is not tried again. Never writes.
#pragma once

#include <deque>

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>

#include "desktop/services/ServiceMetaTypes.h"
#include "desktop/services/SourceProvider.h"

namespace tarnvik::desktop {

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kSize = 128;  // the longer side of a thumbnail, in pixels

    explicit ThumbnailCache(SourceProvider sources, QObject* parent = nullptr);

    // The thumbnail when it is ready; otherwise null, and its load is queued unless it failed.
    QPixmap thumbnail(const scan::CarvedFile& file);
    // Whether the file's picture could not be read or decoded.
    bool failed(const scan::CarvedFile& file) const { return failed_.contains(file.offset); }

signals:
    // The thumbnail of the file at this offset is ready, or failed.
    void thumbnailReady(qulonglong offset);

private:
    void startLoads();

    SourceProvider sources_;
    QCache<quint64, QPixmap> ready_;
    QSet<quint64> failed_;
    QSet<quint64> queued_;  // waiting or loading
    std::deque<scan::CarvedFile> waiting_;
    int loading_ = 0;
};

}  // namespace tarnvik::desktop
