// The preview of a found file on the scan page: its leading bytes read straight from the drive
// and shown as a picture or as text, or a message saying why they cannot be, and the file's
// times. Never writes.
#pragma once

#include <cstdint>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace tarnvik::desktop {

// The first min(limit, entry.size) bytes of entry, in extent order. Reads cover whole sectors
// and go in pieces of at most 1 MiB; what cannot be read, and sparse extents, are zeros. The
// result is shorter only when the extents cover less than that.
std::vector<std::uint8_t> readPreviewBytes(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                           std::uint64_t limit);

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // Synchronous: reads up to 20 MiB of a picture or 2 MiB of text on this thread. The size is
    // checked before anything is read.
    void showPreview(dal::IBlockSource& source, const scan::ScanEntry& entry);

    const scan::ScanEntry& currentEntry() const { return currentEntry_; }
    QLabel* timesLabel() const { return timesLabel_; }

signals:
    void recoverRequested(tarnvik::scan::ScanEntry entry);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitPicture();
    void showMessage(const QString& text);
    void showPicture(dal::IBlockSource& source, const scan::ScanEntry& entry);
    void showText(dal::IBlockSource& source, const scan::ScanEntry& entry);

    QStackedWidget* pages_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    QTextEdit* textView_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* timesLabel_ = nullptr;          // the file's times, hidden when it has none
    QPushButton* recoverButton_ = nullptr;  // enabled from the first preview on
    QPixmap picture_;                       // the decoded picture shown, unscaled; null on the other pages
    scan::ScanEntry currentEntry_;
};

}  // namespace tarnvik::desktop
