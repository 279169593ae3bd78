// The preview of a found file on the scan page: its leading bytes read from the drive on a pool
// thread ("Reading…" meanwhile) and shown as a picture fitted to the pane or at its actual size
// (a PDF: its first page, where Qt PDF is built), as text, or (any other file) as text when its
// first 64 KiB are text and else as their hex dump; or a message saying why they cannot be.
// Beside it the file's size, where it lies on the drive and its times. A preview asked for while
// another is read gives that one up. Never writes.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QPlainTextEdit;
class QTextEdit;

namespace tarnvik::desktop {

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);
    // Gives up the preview being read; the read itself ends on its thread.
    ~PreviewPane() override;

    // Returns at once. The size is checked first, before anything is read: up to 20 MiB of a
    // picture or 2 MiB of text are read (and a picture decoded) on a pool thread that shares
    // source, and shown when they arrive, unless another preview was asked for meanwhile.
    void showPreview(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry);

    const scan::ScanEntry& currentEntry() const { return currentEntry_; }
    // A preview is being read.
    bool isReading() const { return reading_ != nullptr; }
    QLabel* timesLabel() const { return timesLabel_; }
    // "1.5 MB (1500000 bytes) at byte 8192 of the drive"; "in N pieces, the first at byte X" for a
    // fragmented file.
    QLabel* detailsLabel() const { return detailsLabel_; }

    // Offset, 16 bytes in hex in two groups of 8, and the same bytes as ASCII ('.' for others),
    // one line per 16 bytes: "00000010  0d 0a ...  |..|".
    static QString hexDump(const std::vector<std::uint8_t>& bytes);
    // Whether bytes read as text: valid UTF-8 (a character cut at the end allowed) without NUL
    // or control characters other than tab, line feed, carriage return and form feed.
    static bool looksLikeText(const std::vector<std::uint8_t>& bytes);

signals:
    void recoverRequested(tarnvik::scan::ScanEntry entry);
    // The preview asked for last is shown (or could not be).
    void previewShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Read;
    void fitPicture();
    void showMessage(const QString& text);
    void showRead(const Read& read);
    void giveUpReading();

    QStackedWidget* pages_ = nullptr;
    QScrollArea* imageArea_ = nullptr;  // holds imageLabel_
    QLabel* imageLabel_ = nullptr;
    QTextEdit* textView_ = nullptr;
    QPlainTextEdit* hexView_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* detailsLabel_ = nullptr;        // the file's size and place on the drive
    QLabel* timesLabel_ = nullptr;          // the file's times, hidden when it has none
    QPushButton* recoverButton_ = nullptr;  // enabled from the first preview on
    QPushButton* zoomButton_ = nullptr;     // a picture fitted to the pane or at its actual size
    QPixmap picture_;                       // the decoded picture shown, unscaled; null on the other pages
    scan::ScanEntry currentEntry_;
    std::shared_ptr<std::atomic<bool>> reading_;  // the stop flag of the preview being read
};

}  // namespace tarnvik::desktop
