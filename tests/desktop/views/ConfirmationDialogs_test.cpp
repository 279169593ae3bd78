// The two confirmations before a write: the clone's ERASE rule and its warning naming the image
// file that will be overwritten, and the single-file recovery's text and buttons.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/WriteConfirmationDialog.h"

namespace tarnvik::desktop {
namespace {

QPushButton* eraseButton(CloneConfirmationDialog& d) {
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "Erase and clone") return b;
    return nullptr;
}

TEST(CloneConfirmationDialog, OnlyTheExactWordEnablesErase) {
    struct Case {
        const char* typed;
        bool enabled;
    };
    const Case cases[] = {{"", false},     {"ERASE", true},   {"erase", false},  {"Erase", false},
                          {"ERAS", false}, {"ERASE ", false}, {" ERASE", false}, {"ERASEE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CloneConfirmationDialog d("/srv/images/copy.img");
        ASSERT_FALSE(eraseButton(d)->isEnabled());
        QTest::keyClicks(d.findChild<QLineEdit*>(), c.typed);
        EXPECT_EQ(eraseButton(d)->isEnabled(), c.enabled);
    }
}

TEST(CloneConfirmationDialog, PastingDeletingAndAccepting) {
    CloneConfirmationDialog d("/srv/images/copy.img");
    d.show();
    auto* edit = d.findChild<QLineEdit*>();
    edit->setText("ERASE");  // pasted in one step
    EXPECT_TRUE(eraseButton(d)->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(eraseButton(d)->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);  // no way around the disabled button
    EXPECT_NE(d.result(), QDialog::Accepted);

    QTest::keyClicks(edit, "E");
    eraseButton(d)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.confirmationText(), "ERASE");
}

TEST(CloneConfirmationDialog, CancelRejects) {
    CloneConfirmationDialog d("/srv/images/copy.img");
    d.findChild<QLineEdit*>()->setText("ERASE");
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(CloneConfirmationDialog, TheWarningNamesTheImageFileThatWillBeOverwritten) {
    CloneConfirmationDialog d(QString::fromUtf8("/srv/images/Sämsung SSD.img"));
    EXPECT_EQ(d.windowTitle(), "Erase target drive and clone?");
    QLabel* warning = nullptr;
    for (auto* label : d.findChildren<QLabel*>())
        if (label->text().startsWith("WARNING")) warning = label;
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), QString::fromUtf8("WARNING: ALL data on /srv/images/Sämsung SSD.img will be permanently "
                                                 "destroyed."));
    EXPECT_EQ(warning->styleSheet(),
              "QLabel { color: white; background-color: #EF4444; padding: 8px; font-weight: bold; "
              "border-radius: 4px; }");
}

TEST(WriteConfirmationDialog, SaysWhereHowMuchAndThatTheSourceStaysUntouched) {
    WriteConfirmationDialog d("/mnt/backup/jpg_1048576.jpg", 18446744073709551615ULL);
    EXPECT_EQ(d.windowTitle(), "Recover file");
    const auto* text = d.findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().split('\n'), (QStringList{"Recover to:", "/mnt/backup/jpg_1048576.jpg", "",
                                                     "18446744073709551615 bytes will be written.", "",
                                                     "Your source device will not be modified."}));
    auto* box = d.findChild<QDialogButtonBox*>();
    EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->property("primary").toBool());
    EXPECT_FALSE(box->button(QDialogButtonBox::Cancel)->property("primary").toBool());

    box->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    WriteConfirmationDialog refused("/mnt/backup/a.txt", 0);
    refused.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(refused.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tarnvik::desktop
