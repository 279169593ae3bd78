// The two confirmations before a write: the clone's, in the words of what it will do (a new
// image file with its size, an existing one destroyed after ERASE is typed, an interrupted clone
// resumed, a map that cannot be used), with long paths cut in the middle; and the single-file
// recovery's text and buttons.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/WriteConfirmationDialog.h"

namespace tarnvik::desktop {
namespace {

// Null when the dialog has no such button. The callers use the result unchecked, so it is meant
// for dialogs over kExisting.
QPushButton* eraseButton(CloneConfirmationDialog& d) {
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "Erase and clone") return b;
    return nullptr;
}

// A label's text as read: the word joiners that keep a path on one line are not seen, and a
// no-break space reads as a blank.
QString shown(const QLabel* label) { return label->text().remove(QChar(0x2060)).replace(QChar(0x00A0), ' '); }

// The map path is that of the image most tests name, with ".map" added. The problem text is left
// unset; the test of an unusable map fills it in.
operations::CloneTarget target(operations::CloneTargetKind kind, std::uint64_t rescued = 0,
                               std::uint64_t total = 4000000000ULL) {
    operations::CloneTarget t;
    t.kind = kind;
    t.map_path = "/srv/images/copy.img.map";
    t.rescued_bytes = rescued;
    t.source_bytes = total;
    return t;
}
const operations::CloneTarget kExisting = target(operations::CloneTargetKind::ExistingImage);

// Ampersands that mark keyboard shortcuts are dropped from a copy of the text; the button keeps
// its own. The tests compare the order of the list as well as the words.
QStringList buttonTexts(const CloneConfirmationDialog& d) {
    QStringList texts;
    for (auto* b : d.findChild<QDialogButtonBox*>()->buttons()) texts << b->text().remove(QLatin1Char('&'));
    return texts;
}

TEST(CloneConfirmationDialog, OnlyTheExactWordEnablesErase) {
    struct Case {
        const char* typed;
        bool enabled;
    };
    // Each wrong entry differs in one way: letter case, a missing letter, a blank before or after,
    // a letter too many. Trimming the input or ignoring case would therefore break a row.
    const Case cases[] = {{"", false},     {"ERASE", true},   {"erase", false},  {"Erase", false},
                          {"ERAS", false}, {"ERASE ", false}, {" ERASE", false}, {"ERASEE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CloneConfirmationDialog d("/srv/images/copy.img", kExisting);
        ASSERT_FALSE(eraseButton(d)->isEnabled());
        // The keys arrive one at a time, so the button is judged after each. "ERASEE" passes
        // through "ERASE", which enables the button, and the last E has to disable it again.
        QTest::keyClicks(d.findChild<QLineEdit*>(), c.typed);
        EXPECT_EQ(eraseButton(d)->isEnabled(), c.enabled);
    }
}

TEST(CloneConfirmationDialog, PastingDeletingAndAccepting) {
    CloneConfirmationDialog d("/srv/images/copy.img", kExisting);
    d.show();
    auto* edit = d.findChild<QLineEdit*>();
    // setText leaves the cursor at the end, so the Backspace below turns "ERASE" into "ERAS" and
    // the E typed later completes the word again.
    edit->setText("ERASE");  // pasted in one step
    EXPECT_TRUE(eraseButton(d)->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(eraseButton(d)->isEnabled());
    // Return in a dialog's line edit normally presses the default button, which makes it the
    // likeliest way past a word that is not complete.
    QTest::keyClick(edit, Qt::Key_Return);  // no way around the disabled button
    EXPECT_NE(d.result(), QDialog::Accepted);

    QTest::keyClicks(edit, "E");
    // click() does nothing on a disabled button, so the acceptance below also shows that
    // completing the word enabled it again.
    eraseButton(d)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.confirmationText(), "ERASE");
}

TEST(CloneConfirmationDialog, CancelRejects) {
    CloneConfirmationDialog d("/srv/images/copy.img", kExisting);
    // The word is complete and Erase enabled, so it is Cancel alone that decides the result.
    d.findChild<QLineEdit*>()->setText("ERASE");
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(CloneConfirmationDialog, TheWarningNamesTheImageFileThatWillBeOverwritten) {
    // The name has a letter outside ASCII and a blank; both have to read unchanged once shown()
    // has undone the joiners and no-break spaces.
    CloneConfirmationDialog d(QString::fromUtf8("/srv/images/Sämsung SSD.img"), kExisting);
    EXPECT_EQ(d.windowTitle(), "Erase target drive and clone?");
    QLabel* warning = nullptr;
    // The search looks at the raw text, not at shown(), so the word WARNING itself has to stay
    // free of joiners.
    for (auto* label : d.findChildren<QLabel*>())
        if (label->text().startsWith("WARNING")) warning = label;
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(shown(warning), QString::fromUtf8("WARNING: ALL data on /srv/images/Sämsung SSD.img will be permanently "
                                                 "destroyed."));
    EXPECT_EQ(warning->styleSheet(),
              "QLabel { color: white; background-color: #EF4444; padding: 8px; font-weight: bold; "
              "border-radius: 4px; }");
}

TEST(CloneConfirmationDialog, ANewImageFileIsCreatedWithoutTypingAWord) {
    // 64000000 bytes give "64.0 MB" below because the units are decimal: 64000000 / 1000000.
    CloneConfirmationDialog d("/srv/images/e-desktop.img", target(operations::CloneTargetKind::NewImage, 0, 64000000));
    EXPECT_EQ(d.windowTitle(), "Create image file?");
    EXPECT_EQ(shown(d.findChild<QLabel*>("cloneQuestion")), "Create image file /srv/images/e-desktop.img?");
    QStringList texts;
    for (auto* label : d.findChildren<QLabel*>()) texts << shown(label);
    EXPECT_TRUE(texts.contains("It will hold a copy of the whole drive: 64.0 MB (64000000 bytes). The drive being "
                               "cloned is only read."))
        << texts.join('|').toStdString();
    EXPECT_EQ(d.findChild<QLineEdit*>(), nullptr);
    // All labels are joined first, so the word may not turn up anywhere in the dialog, not only in
    // the question.
    EXPECT_FALSE(texts.join(' ').contains("destroyed"));
    EXPECT_EQ(buttonTexts(d), (QStringList{"Create image", "Cancel"}));
    // Button 0 is "Create image": the check above walked the same list in the same order.
    d.findChild<QDialogButtonBox*>()->buttons().at(0)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.confirmationText(), "ERASE");  // the clone phrase: accepting confirmed it
}

TEST(CloneConfirmationDialog, AnInterruptedCloneIsResumedWithWhatIsRescued) {
    struct Case {
        std::uint64_t rescued, total;
        const char* question;
    };
    // 1000000000 of 4000000000 bytes is 25 %. 3999999999 of them is 99.999999975 %, which rounding
    // to the nearest whole number would show as 100.
    const Case cases[] = {
        {1000000000ULL, 4000000000ULL, "Resume the interrupted clone into /srv/images/copy.img (25 % rescued)?"},
        // Rounded down: 100 % only when everything was read.
        {3999999999ULL, 4000000000ULL, "Resume the interrupted clone into /srv/images/copy.img (99 % rescued)?"},
        {0, 4000000000ULL, "Resume the interrupted clone into /srv/images/copy.img (0 % rescued)?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        CloneConfirmationDialog d("/srv/images/copy.img", target(operations::CloneTargetKind::Resume, c.rescued, c.total));
        EXPECT_EQ(d.windowTitle(), "Resume clone?");
        EXPECT_EQ(shown(d.findChild<QLabel*>("cloneQuestion")), c.question);
        EXPECT_EQ(d.findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(buttonTexts(d), (QStringList{"Resume clone", "Cancel"}));
    }
}

TEST(CloneConfirmationDialog, AMapThatCannotBeUsedConfirmsNothing) {
    auto t = target(operations::CloneTargetKind::UnusableMap);
    // The dialog sets this text after a colon and puts a full stop behind it, so a problem is
    // written as a clause: no capital, no stop of its own.
    t.problem = "it is the map of a source of 512 bytes, not 4000000000";
    CloneConfirmationDialog d("/srv/images/copy.img", t);
    EXPECT_EQ(d.windowTitle(), "Cannot resume this clone");
    EXPECT_EQ(shown(d.findChild<QLabel*>("cloneQuestion")),
              "The map /srv/images/copy.img.map cannot be used to resume the clone: it is the map of a source of 512 "
              "bytes, not 4000000000. Move it away to start the clone afresh.");
    // With Cancel as the only button there is nothing to accept, and the empty confirmation text
    // gives a caller no word to pass on either.
    EXPECT_EQ(buttonTexts(d), QStringList{"Cancel"});
    EXPECT_EQ(d.confirmationText(), "");
}

// A path wider than the dialog loses its middle: its start and its file name stay, nothing is
// wrapped inside a name, and the whole path is the tool tip.
TEST(CloneConfirmationDialog, ALongPathIsCutInTheMiddle) {
    // The slashes and hyphens matter as much as the length: they are places where a line break
    // could fall inside the path.
    const QString path = "/media/backup-drive/recovered-images/customer-2026-11-03/expedition-nordlys/"
                         "camera-card-e-desktop-second-attempt.img";
    for (auto kind : {operations::CloneTargetKind::NewImage, operations::CloneTargetKind::ExistingImage,
                      operations::CloneTargetKind::Resume}) {
        CloneConfirmationDialog d(path, target(kind));
        // Shown before anything is measured, because the cut depends on the width the label gets
        // from the layout.
        d.show();
        QLabel* named = nullptr;
        // The label is recognised by its tool tip, the one place where the path is still whole;
        // its text has lost the middle.
        for (auto* label : d.findChildren<QLabel*>())
            if (label->toolTip() == path) named = label;
        ASSERT_NE(named, nullptr);
        const QString text = shown(named);
        EXPECT_FALSE(text.contains(path));
        EXPECT_TRUE(text.contains("/media/backup-drive/")) << text.toStdString();
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        EXPECT_TRUE(text.contains("attempt.img")) << text.toStdString();
        // The path fits a line, and is laid out on one: no break after its slashes and hyphens.
        QFont font = named->font();
        // The warning is bold through its style sheet. Setting it here makes the measurements
        // below use the weight that is drawn, which is wider than the regular one.
        if (kind == operations::CloneTargetKind::ExistingImage) font.setBold(true);
        // Takes the path out of its sentence: from the first slash, as no slash comes before the
        // path, to the end of "attempt.img", which is 11 characters long.
        const QString elided = text.mid(text.indexOf('/'), text.indexOf("attempt.img") + 11 - text.indexOf('/'));
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(elided), named->contentsRect().width()) << elided.toStdString();
        // Lays the label's text out a second time to see where lines break. It takes the raw text,
        // since the joiners in it are what prevents breaks inside the path.
        QTextLayout layout(named->text(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line has no extent until its width is set, so this comes before textStart and
            // textLength are used.
            line.setLineWidth(named->contentsRect().width());
            // The joiners are removed only after the slice: the line's positions count them as
            // characters.
            lines << named->text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
        }
        layout.endLayout();
        // Counts the lines that hold the whole shortened path. A path broken over two lines would
        // be found in neither and give 0.
        EXPECT_EQ(lines.filter(elided).size(), 1) << lines.join(" | ").toStdString();
    }
}

TEST(WriteConfirmationDialog, SaysWhereHowMuchAndThatTheSourceStaysUntouched) {
    // The largest 64-bit unsigned value: passed through a signed type on its way to the text, it
    // would read as -1.
    WriteConfirmationDialog d("/mnt/backup/jpg_1048576.jpg", 18446744073709551615ULL);
    EXPECT_EQ(d.windowTitle(), "Recover file");
    const auto* text = d.findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().split('\n'), (QStringList{"Recover to:", "/mnt/backup/jpg_1048576.jpg", "",
                                                     "18446744073709551615 bytes will be written.", "",
                                                     "Your source device will not be modified."}));
    auto* box = d.findChild<QDialogButtonBox*>();
    // A property that was never set reads as false, so Cancel need not carry "primary" at all; OK
    // has to have it set to true.
    EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->property("primary").toBool());
    EXPECT_FALSE(box->button(QDialogButtonBox::Cancel)->property("primary").toBool());

    box->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // A second dialog, since the first has already been accepted. Its size of 0 bytes shows that
    // an empty file is asked about as well.
    WriteConfirmationDialog refused("/mnt/backup/a.txt", 0);
    refused.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(refused.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tarnvik::desktop
