// The preview of a found file on the scan page: its leading bytes read from the drive on a pool
// thread ("Reading…" meanwhile) and shown as a picture or as text, or a message saying why they
// cannot be, and the file's times. A preview asked for while another is read gives that one up.
// Never writes.
#pragma once

#include <atomic>
#include <memory>

#include <QPixmap>
#include <QWidget>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

class QLabel;
class QPushButton;
class QStackedWidget;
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
    QLabel* imageLabel_ = nullptr;
    QTextEdit* textView_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* timesLabel_ = nullptr;          // the file's times, hidden when it has none
    QPushButton* recoverButton_ = nullptr;  // enabled from the first preview on
    QPixmap picture_;                       // the decoded picture shown, unscaled; null on the other pages
    scan::ScanEntry currentEntry_;
    std::shared_ptr<std::atomic<bool>> reading_;  // the stop flag of the preview being read
};

}  // namespace tarnvik::desktop
