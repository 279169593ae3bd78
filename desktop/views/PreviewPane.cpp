// Choosing the kind of preview by extension, and reading and decoding the leading bytes on a
// pool thread.
#include "desktop/views/PreviewPane.h"

#include <algorithm>
#include <vector>

#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "desktop/views/ThemeLooks.h"
#include "desktop/views/TimesText.h"
#include "operations/LeadingBytes.h"

namespace tarnvik::desktop {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPictureLimit = 20 * kMiB;
constexpr std::uint64_t kTextLimit = 2 * kMiB;

const char* const kPictureExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif"};
const char* const kTextExtensions[] = {".txt", ".log", ".md", ".csv", ".ini", ".json", ".xml"};

// From the last dot on, ASCII letters lowered; empty without a dot.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

template <std::size_t N>
bool isOneOf(const std::string& ext, const char* const (&list)[N]) {
    return std::find(std::begin(list), std::end(list), ext) != std::end(list);
}

}  // namespace

// What a preview's task brings back: the bytes of a picture, or a text decoded off this thread.
// A picture is decoded where it is shown: an image plugin first loaded on a pool thread can keep
// the process from ever exiting on Windows.
struct PreviewPane::Read {
    bool picture = false;
    std::vector<std::uint8_t> bytes;  // a picture's
    QString text;
};

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    messageLabel_ = new QLabel(pages_);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_ = new QLabel(pages_);
    imageLabel_->setAlignment(Qt::AlignCenter);
    // The picture is scaled to the label, so the label must not grow to the picture.
    imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    textView_ = new QTextEdit(pages_);
    textView_->setReadOnly(true);
    pages_->addWidget(messageLabel_);
    pages_->addWidget(imageLabel_);
    pages_->addWidget(textView_);
    layout->addWidget(pages_, 1);
    timesLabel_ = new QLabel(this);
    timesLabel_->setProperty("muted", true);
    timesLabel_->setWordWrap(true);
    timesLabel_->hide();
    layout->addWidget(timesLabel_);

    recoverButton_ = new QPushButton(QStringLiteral("Recover this file"), this);
    markPrimary(recoverButton_);
    recoverButton_->setEnabled(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(recoverButton_);
    layout->addLayout(buttonRow);
    connect(recoverButton_, &QPushButton::clicked, this, [this] { emit recoverRequested(currentEntry_); });

    showMessage(QStringLiteral("Select a file to preview it."));
}

PreviewPane::~PreviewPane() { giveUpReading(); }

void PreviewPane::giveUpReading() {
    if (reading_) reading_->store(true);
    reading_.reset();
}

void PreviewPane::showPreview(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry) {
    giveUpReading();
    currentEntry_ = entry;
    recoverButton_->setEnabled(true);
    const QString times = timesText(entry.times, QStringLiteral(" \u00B7 "));
    timesLabel_->setText(times);
    timesLabel_->setVisible(!times.isEmpty());
    const std::string ext = extensionOf(entry.name);
    const bool picture = isOneOf(ext, kPictureExtensions);
    if (!picture && !isOneOf(ext, kTextExtensions)) {
        showMessage(QStringLiteral("Preview not available for %1 files.")
                        .arg(ext.empty() ? QStringLiteral("this type of") : QString::fromUtf8(ext)));
        emit previewShown();
        return;
    }
    if (picture && entry.size > kPictureLimit) {
        showMessage(QStringLiteral("This image is too large to preview (over 20 MB)."));
        emit previewShown();
        return;
    }
    if (!picture && entry.size > kTextLimit) {
        showMessage(QStringLiteral("This file is too large to preview (over 2 MB)."));
        emit previewShown();
        return;
    }

    showMessage(QStringLiteral("Reading…"));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    reading_ = stop;
    auto* watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this, [this, watcher, stop] {
        watcher->deleteLater();
        if (stop != reading_) return;  // given up for a later preview
        reading_.reset();
        showRead(watcher->result());
        emit previewShown();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [source = std::move(source), entry, picture,
                                                                        stop] {
        Read read;
        read.picture = picture;
        const auto bytes = operations::read_leading_bytes(*source, entry, picture ? kPictureLimit : kTextLimit,
                                                          [&stop] { return stop->load(); });
        if (stop->load()) return read;
        // The format comes from the bytes; the extension only chose the kind.
        const auto* chars = reinterpret_cast<const char*>(bytes.data());
        if (picture) read.bytes = bytes;
        else read.text = QString::fromUtf8(chars, static_cast<qsizetype>(bytes.size()));
        return read;
    }));
}

void PreviewPane::showRead(const Read& read) {
    if (!read.picture) {
        picture_ = {};
        textView_->setPlainText(read.text);
        pages_->setCurrentWidget(textView_);
        return;
    }
    const QImage image = QImage::fromData(read.bytes.data(), static_cast<int>(read.bytes.size()));
    if (image.isNull()) {
        showMessage(QStringLiteral("Could not decode this image."));
        return;
    }
    picture_ = QPixmap::fromImage(image);
    pages_->setCurrentWidget(imageLabel_);
    fitPicture();
}

void PreviewPane::showMessage(const QString& text) {
    picture_ = {};
    messageLabel_->setText(text);
    pages_->setCurrentWidget(messageLabel_);
}

void PreviewPane::fitPicture() {
    // The stack sizes only its current page, so the picture is fitted to the stack.
    if (!picture_.isNull())
        imageLabel_->setPixmap(picture_.scaled(pages_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (pages_->currentWidget() == imageLabel_) fitPicture();
}

}  // namespace tarnvik::desktop
