// Choosing the kind of preview by extension, and reading and decoding the leading bytes.
#include "desktop/views/PreviewPane.h"

#include <algorithm>
#include <limits>
#include <span>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dal/ReadOrZero.h"
#include "desktop/views/ThemeLooks.h"
#include "desktop/views/TimesText.h"

namespace tarnvik::desktop {
namespace {

constexpr std::uint64_t kChunk = 1024 * 1024;
constexpr std::uint64_t kPictureLimit = 20 * kChunk;
constexpr std::uint64_t kTextLimit = 2 * kChunk;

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

std::vector<std::uint8_t> readPreviewBytes(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                           std::uint64_t limit) {
    std::uint64_t wanted = std::min(limit, entry.size);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wanted);
    std::vector<std::uint8_t> scratch;
    for (const auto& extent : entry.extents) {
        if (wanted == 0) break;
        const std::uint64_t take = std::min(wanted, extent.length);
        const std::size_t start = bytes.size();
        bytes.resize(start + take, 0);  // sparse extents stay zeros
        if (!extent.sparse) {
            // Positions past the end of the address space cannot be read; they stay zeros.
            const std::uint64_t addressable = std::numeric_limits<std::uint64_t>::max() - extent.offset;
            for (std::uint64_t done = 0; done < take && done <= addressable;) {
                const std::uint64_t chunk = std::min(kChunk, take - done);
                dal::read_or_zero(source, extent.offset + done, std::span(bytes.data() + start + done, chunk), scratch);
                done += chunk;
            }
        }
        wanted -= take;
    }
    return bytes;
}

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

void PreviewPane::showPreview(dal::IBlockSource& source, const scan::ScanEntry& entry) {
    currentEntry_ = entry;
    recoverButton_->setEnabled(true);
    const QString times = timesText(entry.times, QStringLiteral(" \u00B7 "));
    timesLabel_->setText(times);
    timesLabel_->setVisible(!times.isEmpty());
    const std::string ext = extensionOf(entry.name);
    if (isOneOf(ext, kPictureExtensions)) {
        showPicture(source, entry);
    } else if (isOneOf(ext, kTextExtensions)) {
        showText(source, entry);
    } else {
        showMessage(QStringLiteral("Preview not available for %1 files.")
                        .arg(ext.empty() ? QStringLiteral("this type of") : QString::fromUtf8(ext)));
    }
}

void PreviewPane::showMessage(const QString& text) {
    picture_ = {};
    messageLabel_->setText(text);
    pages_->setCurrentWidget(messageLabel_);
}

void PreviewPane::showPicture(dal::IBlockSource& source, const scan::ScanEntry& entry) {
    if (entry.size > kPictureLimit) {
        showMessage(QStringLiteral("This image is too large to preview (over 20 MB)."));
        return;
    }
    const auto bytes = readPreviewBytes(source, entry, kPictureLimit);
    // The format comes from the bytes; the extension only chose this branch.
    const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    if (image.isNull()) {
        showMessage(QStringLiteral("Could not decode this image."));
        return;
    }
    picture_ = QPixmap::fromImage(image);
    pages_->setCurrentWidget(imageLabel_);
    fitPicture();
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

void PreviewPane::showText(dal::IBlockSource& source, const scan::ScanEntry& entry) {
    if (entry.size > kTextLimit) {
        showMessage(QStringLiteral("This file is too large to preview (over 2 MB)."));
        return;
    }
    const auto bytes = readPreviewBytes(source, entry, kTextLimit);
    picture_ = {};
    textView_->setPlainText(
        QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    pages_->setCurrentWidget(textView_);
}

}  // namespace tarnvik::desktop
