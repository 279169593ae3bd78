// Choosing the kind of preview by extension, and reading and decoding the leading bytes on a
// pool thread (a PDF's first page rendered there too).
#include "desktop/views/PreviewPane.h"

#include <algorithm>
#include <vector>

#include <QFontDatabase>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#ifdef TARNVIK_HAVE_QT_PDF
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#endif

#include "common/CapacityText.h"
#include "desktop/views/ThemeLooks.h"
#include "desktop/views/TimesText.h"
#include "operations/LeadingBytes.h"

namespace tarnvik::desktop {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPictureLimit = 20 * kMiB;
constexpr std::uint64_t kTextLimit = 2 * kMiB;
constexpr std::uint64_t kSampleLimit = 64 * 1024;  // of a file of any other kind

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

// The size, and where the file's data lies on the drive.
QString detailsText(const scan::ScanEntry& entry) {
    // The exact count beside a rounded size; below 1 kB the size is exact.
    QString text = QString::fromStdString(capacity_text(entry.size));
    if (entry.size >= 1000) text += QStringLiteral(" (%1 bytes)").arg(entry.size);
    if (entry.extents.size() == 1)
        text += QStringLiteral(" at byte %1 of the drive").arg(entry.extents.front().offset);
    else if (entry.extents.size() > 1)
        text += QStringLiteral(" in %1 pieces, the first at byte %2 of the drive")
                    .arg(entry.extents.size())
                    .arg(entry.extents.front().offset);
    return text;
}

enum class Kind { Picture, Pdf, Text, Sample };

#ifdef TARNVIK_HAVE_QT_PDF
constexpr int kPdfPageSide = 1200;  // the longer side of the first page, rendered, in pixels

// The first page of the PDF in bytes, its longer side kPdfPageSide; null when it cannot be read.
QImage firstPdfPage(const std::vector<std::uint8_t>& bytes) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);  // whole in memory: read at once
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return {};
    const QImage rendered = document.render(0, points.scaled(kPdfPageSide, kPdfPageSide, Qt::KeepAspectRatio).toSize());
    if (rendered.isNull()) return {};
    // The page is rendered without its paper: on white, as it prints.
    QImage page(rendered.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, rendered);
    return page;
}
#endif

}  // namespace

// What a preview's task brings back: the bytes of a picture, or a text decoded off this thread.
// A picture is decoded where it is shown: an image plugin first loaded on a pool thread can keep
// the process from ever exiting on Windows.
struct PreviewPane::Read {
    bool picture = false;
    bool hex = false;                 // text is a hex dump
    bool pdf = false;                 // page is what there is to show
    std::vector<std::uint8_t> bytes;  // a picture's
    QImage page;                      // a PDF's first page, rendered; null when it could not be
    QString text;
};

QString PreviewPane::hexDump(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    QString dump;
    dump.reserve(static_cast<qsizetype>((bytes.size() / 16 + 1) * 79));
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        dump += QStringLiteral("%1 ").arg(line, 8, 16, QLatin1Char('0'));
        QString ascii;
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i - line == 8) dump += QLatin1Char(' ');
            if (i < bytes.size()) {
                const std::uint8_t b = bytes[i];
                dump += QLatin1Char(' ');
                dump += QLatin1Char(digits[b >> 4]);
                dump += QLatin1Char(digits[b & 15]);
                ascii += b >= 0x20 && b < 0x7F ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
            } else {
                dump += QStringLiteral("   ");
            }
        }
        dump += QStringLiteral("  |") + ascii + QStringLiteral("|\n");
    }
    return dump;
}

bool PreviewPane::looksLikeText(const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            if (b == 0x7F || (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f')) return false;
            ++i;
            continue;
        }
        const std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || b == 0xC0 || b == 0xC1 || b > 0xF4) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= bytes.size()) return true;  // cut by the end of what was read
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    messageLabel_ = new QLabel(pages_);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignCenter);
    // Fitted, the picture is scaled to the area and the label fills it without growing to the
    // picture; at its actual size the label takes the picture's size and the area scrolls.
    imageArea_ = new QScrollArea(pages_);
    imageArea_->setFrameShape(QFrame::NoFrame);
    imageArea_->setAlignment(Qt::AlignCenter);
    imageArea_->setWidgetResizable(true);
    imageLabel_ = new QLabel;
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageArea_->setWidget(imageLabel_);
    textView_ = new QTextEdit(pages_);
    textView_->setReadOnly(true);
    hexView_ = new QPlainTextEdit(pages_);
    hexView_->setObjectName(QStringLiteral("hexView"));
    hexView_->setReadOnly(true);
    hexView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hexView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pages_->addWidget(messageLabel_);
    pages_->addWidget(imageArea_);
    pages_->addWidget(textView_);
    pages_->addWidget(hexView_);
    layout->addWidget(pages_, 1);
    detailsLabel_ = new QLabel(this);
    detailsLabel_->setObjectName(QStringLiteral("detailsLabel"));
    detailsLabel_->setProperty("muted", true);
    detailsLabel_->setWordWrap(true);
    detailsLabel_->hide();
    layout->addWidget(detailsLabel_);
    timesLabel_ = new QLabel(this);
    timesLabel_->setProperty("muted", true);
    timesLabel_->setWordWrap(true);
    timesLabel_->hide();
    layout->addWidget(timesLabel_);

    recoverButton_ = new QPushButton(QStringLiteral("Recover this file"), this);
    recoverButton_->setObjectName(QStringLiteral("recoverButton"));
    markPrimary(recoverButton_);
    recoverButton_->setEnabled(false);
    zoomButton_ = new QPushButton(QStringLiteral("Actual Size"), this);
    zoomButton_->setObjectName(QStringLiteral("zoomButton"));
    zoomButton_->setCheckable(true);
    zoomButton_->hide();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(zoomButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(recoverButton_);
    layout->addLayout(buttonRow);
    connect(recoverButton_, &QPushButton::clicked, this, [this] { emit recoverRequested(currentEntry_); });
    connect(zoomButton_, &QPushButton::toggled, this, [this](bool actual) {
        zoomButton_->setText(actual ? QStringLiteral("Fit to Pane") : QStringLiteral("Actual Size"));
        fitPicture();
    });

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
    detailsLabel_->setText(detailsText(entry));
    detailsLabel_->show();
    const std::string ext = extensionOf(entry.name);
    const bool picture = isOneOf(ext, kPictureExtensions);
    Kind kind = picture ? Kind::Picture : isOneOf(ext, kTextExtensions) ? Kind::Text : Kind::Sample;
#ifdef TARNVIK_HAVE_QT_PDF
    if (ext == ".pdf") kind = Kind::Pdf;
#endif
    if (kind == Kind::Pdf && entry.size > kPictureLimit) {
        showMessage(QStringLiteral("This PDF is too large to preview (over 20 MB)."));
        emit previewShown();
        return;
    }
    if (picture && entry.size > kPictureLimit) {
        showMessage(QStringLiteral("This image is too large to preview (over 20 MB)."));
        emit previewShown();
        return;
    }
    if (kind == Kind::Text && entry.size > kTextLimit) {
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
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [source = std::move(source), entry, kind,
                                                                        stop] {
        Read read;
        read.picture = kind == Kind::Picture || kind == Kind::Pdf;
        const std::uint64_t limit = kind == Kind::Picture || kind == Kind::Pdf ? kPictureLimit
                                    : kind == Kind::Text  ? kTextLimit
                                                          : kSampleLimit;
        auto bytes = operations::read_leading_bytes(*source, entry, limit, [&stop] { return stop->load(); });
        if (stop->load()) return read;
        // The format comes from the bytes; the extension only chose the kind.
        const auto* chars = reinterpret_cast<const char*>(bytes.data());
        if (kind == Kind::Pdf) {
            read.pdf = true;
#ifdef TARNVIK_HAVE_QT_PDF
            read.page = firstPdfPage(bytes);
#endif
        } else if (read.picture) {
            read.bytes = std::move(bytes);
        } else if (kind == Kind::Text || looksLikeText(bytes)) {
            read.text = QString::fromUtf8(chars, static_cast<qsizetype>(bytes.size()));
        } else {
            read.hex = true;
            read.text = hexDump(bytes);
        }
        return read;
    }));
}

void PreviewPane::showRead(const Read& read) {
    zoomButton_->hide();
    if (read.hex) {
        picture_ = {};
        hexView_->setPlainText(read.text);
        pages_->setCurrentWidget(hexView_);
        return;
    }
    if (!read.picture) {
        picture_ = {};
        textView_->setPlainText(read.text);
        pages_->setCurrentWidget(textView_);
        return;
    }
    const QImage image = read.pdf ? read.page
                                  : QImage::fromData(read.bytes.data(), static_cast<int>(read.bytes.size()));
    if (image.isNull()) {
        showMessage(read.pdf ? QStringLiteral("Could not read this PDF.") : QStringLiteral("Could not decode this image."));
        return;
    }
    picture_ = QPixmap::fromImage(image);
    pages_->setCurrentWidget(imageArea_);
    zoomButton_->show();
    fitPicture();
}

void PreviewPane::showMessage(const QString& text) {
    picture_ = {};
    zoomButton_->hide();
    messageLabel_->setText(text);
    pages_->setCurrentWidget(messageLabel_);
}

void PreviewPane::fitPicture() {
    if (picture_.isNull()) return;
    if (zoomButton_->isChecked()) {
        imageArea_->setWidgetResizable(false);
        imageLabel_->setPixmap(picture_);
        imageLabel_->resize(picture_.size());
        return;
    }
    imageArea_->setWidgetResizable(true);
    // The stack sizes only its current page, so the picture is fitted to the stack.
    imageLabel_->setPixmap(picture_.scaled(pages_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (pages_->currentWidget() == imageArea_) fitPicture();
}

}  // namespace tarnvik::desktop
