/*
 * Builds the question put to the user before a clone writes its image, in one of four layouts
 * picked by the kind of target. The constructor adds the shared question line, lets the switch
 * fill in the texts and, where the clone can go ahead, a confirm button, then adds Cancel and
 * connects the buttons. Afterwards confirmationEdit_ and confirmButton_ record which layout was
 * built, and confirmationText() works from them: an edit means typed words, a button alone means
 * that accepting is enough, and neither means that nothing can be confirmed.
 */
#include "desktop/views/CloneConfirmationDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/CapacityText.h"
#include "desktop/views/ThemeLooks.h"
#include "operations/CloneJob.h"

namespace tarnvik::desktop {
namespace {

// Compared exactly: case-sensitive, no trimming.
const QString kConfirmationWord = QString::fromLatin1(operations::kClonePhrase);
// The texts are this wide; a path that does not fit loses its middle rather than wrapping
// inside a name.
constexpr int kTextWidth = 480;

// The path as it fits the text, its middle left out when it is too wide, and joined so that a
// line never breaks inside it (after a slash or a hyphen) but only at a blank.
QString elidedPath(const QString& path, const QFont& font) {
    // The path gets at most 456 of the 480 pixels, so it still fits where the label's own padding
    // narrows the line, as the 8 pixels on each side of the red warning do.
    const QString elided = QFontMetrics(font).elidedText(path, Qt::ElideMiddle, kTextWidth - 24);
    QString joined;
    for (qsizetype i = 0; i < elided.size(); ++i) {
        // "a/b c" gets a joiner before and after the slash but none around the blank. A low
        // surrogate is the second half of one character, and a joiner in front of it would tear
        // that character apart. The joiners make the result fit for display only, not for use as a
        // path.
        if (i > 0 && !elided[i - 1].isSpace() && !elided[i].isSpace() && !elided[i].isLowSurrogate())
            joined += QChar(0x2060);  // WORD JOINER: no break here
        joined += elided[i];
    }
    return joined;
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so that a file name holding something like "<b>" is shown letter by letter and
    // not taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(kTextWidth);
    return label;
}

QString sizeText(std::uint64_t bytes) {
    return QStringLiteral("%1 (%2 bytes)").arg(QString::fromStdString(capacity_text(bytes))).arg(bytes);
}

}  // namespace

CloneConfirmationDialog::CloneConfirmationDialog(const QString& imagePath, const operations::CloneTarget& target,
                                                 QWidget* parent)
    : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(this);
    // The first line asks the question and names the file; the whole path is its tool tip.
    QLabel* question = textLabel({}, this);
    question->setObjectName(QStringLiteral("cloneQuestion"));
    question->setToolTip(imagePath);
    layout->addWidget(question);
    // For the kinds where one click is enough. The erase case adds its button itself, without the
    // primary look and disabled at first.
    const auto confirmWith = [&](const QString& text) {
        confirmButton_ = buttons->addButton(text, QDialogButtonBox::AcceptRole);
        markPrimary(confirmButton_);
    };

    switch (target.kind) {
    case operations::CloneTargetKind::NewImage:
        setWindowTitle(QStringLiteral("Create image file?"));
        question->setText(QStringLiteral("Create image file %1?").arg(elidedPath(imagePath, question->font())));
        layout->addWidget(textLabel(
            QStringLiteral("It will hold a copy of the whole drive: %1. The drive being cloned is only read.")
                .arg(sizeText(target.source_bytes)),
            this));
        confirmWith(QStringLiteral("Create image"));
        break;
    case operations::CloneTargetKind::Resume:
        setWindowTitle(QStringLiteral("Resume clone?"));
        // The share and its sign stay together on a line.
        question->setText(QStringLiteral("Resume the interrupted clone into %1 (%2\u00A0% rescued)?")
                              .arg(elidedPath(imagePath, question->font()))
                              .arg(operations::rescued_percent(target)));
        layout->addWidget(textLabel(QStringLiteral("%1 of %2 were read by earlier runs, as the map beside the image "
                                                   "records. Only the rest is read now; what the image holds is kept.")
                                        .arg(QString::fromStdString(capacity_text(target.rescued_bytes)),
                                             sizeText(target.source_bytes)),
                                    this));
        confirmWith(QStringLiteral("Resume clone"));
        break;
    // Adds no confirm button, which leaves Cancel as the only way out and confirmationText()
    // empty.
    case operations::CloneTargetKind::UnusableMap: {
        const QString map = QString::fromStdString(target.map_path);
        setWindowTitle(QStringLiteral("Cannot resume this clone"));
        question->setText(QStringLiteral("The map %1 cannot be used to resume the clone: %2. Move it away to start "
                                         "the clone afresh.")
                              .arg(elidedPath(map, question->font()), QString::fromStdString(target.problem)));
        // The question names the map here, so the tool tip set above for the image path is
        // replaced.
        question->setToolTip(map);
        break;
    }
    case operations::CloneTargetKind::ExistingImage: {
        setWindowTitle(QStringLiteral("Erase target drive and clone?"));
        question->setStyleSheet(
            QStringLiteral("QLabel { color: white; background-color: %1; padding: 8px; font-weight: bold; "
                           "border-radius: 4px; }")
                .arg(QLatin1String("#EF4444")));
        // The style sheet draws the warning in bold, so the path is measured in bold too; measured
        // in the lighter font it could come out wider than the line.
        QFont bold = question->font();
        bold.setBold(true);
        question->setText(
            QStringLiteral("WARNING: ALL data on %1 will be permanently destroyed.").arg(elidedPath(imagePath, bold)));
        layout->addWidget(new QLabel(QStringLiteral("Type ERASE to continue:"), this));
        confirmationEdit_ = new QLineEdit(this);
        layout->addWidget(confirmationEdit_);
        confirmButton_ = buttons->addButton(QStringLiteral("Erase and clone"), QDialogButtonBox::AcceptRole);
        // textChanged does not fire for the empty text the edit starts with, so the button has to
        // be disabled by hand. From then on each change is compared anew: one letter typed after
        // the full word disables the button again.
        confirmButton_->setEnabled(false);
        connect(confirmationEdit_, &QLineEdit::textChanged, this,
                [this](const QString& text) { confirmButton_->setEnabled(text == kConfirmationWord); });
        break;
    }
    }
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Accepting hangs on the button's own click, and the box's accepted signal stays unconnected;
    // with both, one click would accept twice. The pointer is null for an unusable map.
    if (confirmButton_) connect(confirmButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Does not look at how the dialog ended: for a new image or a resumed clone it gives the phrase
// even after Cancel, so it means something only once the dialog was accepted.
QString CloneConfirmationDialog::confirmationText() const {
    if (confirmationEdit_) return confirmationEdit_->text();
    return confirmButton_ ? kConfirmationWord : QString();
}

}  // namespace tarnvik::desktop
