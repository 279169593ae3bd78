// The theme: its text, and that the properties and object names the views set select the looks
// they are meant to, checked on rendered pixels with the sheet installed as the program does.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>

#include "app/Theme.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/ScanWizardDialog.h"
#include "desktop/views/WriteConfirmationDialog.h"
#include "records/DeviceRecord.h"

namespace tarnvik::desktop {
namespace {

TEST(ThemeText, Has29RulesIn2749CharactersFromALineBreak) {
    const QString sheet = themeStyleSheet();
    EXPECT_EQ(sheet.size(), 2749);
    EXPECT_TRUE(sheet.startsWith('\n'));
    EXPECT_TRUE(sheet.endsWith("}\n"));
    EXPECT_EQ(sheet.count("\n}\n"), 29);
    EXPECT_EQ(sheet.count("\n\n"), 28);  // one empty line between rules, none elsewhere
    EXPECT_TRUE(sheet.contains("\n\nQLabel[muted=\"true\"] {\n    color: #94A3B8;\n}\n\n"));
    EXPECT_TRUE(sheet.startsWith("\nQWidget {\n    background-color: #0F172A;\n    color: #F8FAFC;\n}\n\n"));
}

class Theme : public ::testing::Test {
protected:
    void SetUp() override { installTheme(*qApp); }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // The colour at (x, y) of the widget as drawn.
    static QColor pixel(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }
    // A point inside a button's face, clear of its text and rounded corners.
    static QColor face(QPushButton& button) { return pixel(button, 4, button.height() / 2); }
};

TEST_F(Theme, PrimaryButtonsAreAccentAndGreyWhenDisabled) {
    QPushButton primary("Go");
    primary.setProperty("primary", true);
    primary.resize(120, 32);
    QPushButton plain("Other");
    plain.resize(120, 32);
    EXPECT_EQ(face(primary), QColor("#3B82F6"));
    EXPECT_EQ(face(plain), QColor("#1E293B"));
    primary.setEnabled(false);
    plain.setEnabled(false);
    EXPECT_EQ(face(primary), QColor("#334155"));
    EXPECT_EQ(face(plain), QColor("#1E293B"));  // a plain button only greys its text
    EXPECT_EQ(primary.palette().color(QPalette::ButtonText), QColor("#94A3B8"));
    primary.setEnabled(true);
    EXPECT_EQ(face(primary), QColor("#3B82F6"));
}

TEST_F(Theme, TheDialogsMainButtonsLookPrimary) {
    // Button boxes polish their buttons before the property is set; the look must still follow.
    WriteConfirmationDialog write("/mnt/backup/a.txt", 10);
    write.show();
    auto* box = write.findChild<QDialogButtonBox*>();
    EXPECT_EQ(face(*box->button(QDialogButtonBox::Ok)), QColor("#3B82F6"));
    EXPECT_EQ(face(*box->button(QDialogButtonBox::Cancel)), QColor("#1E293B"));

    ScanWizardDialog wizard("Drive", "/dev/sdq", nullptr, UserPrompts{},
                            [](const QString&, const QString&) { return true; });
    wizard.show();
    for (auto* button : wizard.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(face(*button), QColor(button->text() == "Start scan" ? "#3B82F6" : "#1E293B"));
    }
}

TEST_F(Theme, HeadingsAndCardCaptionsSetTheirFonts) {
    QLabel heading("Devices");
    heading.setProperty("heading", true);
    QLabel plain("Devices");
    QLabel caption("MODEL");
    caption.setProperty("cardHeading", true);
    for (auto* label : {&heading, &plain, &caption}) label->ensurePolished();
    EXPECT_EQ(heading.font().pointSizeF(), 13.0);
    EXPECT_EQ(heading.font().weight(), QFont::DemiBold);
    EXPECT_EQ(plain.font(), QApplication::font());
    EXPECT_EQ(caption.font().pointSizeF(), 8.0);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), QColor("#94A3B8"));
}

TEST_F(Theme, DeviceCardsLightUpUnderTheMouseAndInfoCardsDoNot) {
    QFrame deviceCard;
    deviceCard.setObjectName("deviceCard");
    QFrame infoCard;
    infoCard.setObjectName("infoCard");
    for (auto* frame : {&deviceCard, &infoCard}) {
        frame->resize(200, 80);
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    // The top border: below the device card's 4 px margin; at the edge of the info card. The
    // offscreen pointer may rest on a window as it opens, so the mouse is taken off first.
    for (auto* frame : {&deviceCard, &infoCard}) frame->setAttribute(Qt::WA_UnderMouse, false);
    EXPECT_EQ(pixel(deviceCard, 100, 4), QColor("#334155"));
    EXPECT_EQ(pixel(deviceCard, 100, 20), QColor("#1E293B"));
    EXPECT_EQ(pixel(infoCard, 100, 0), QColor("#334155"));
    for (auto* frame : {&deviceCard, &infoCard}) frame->setAttribute(Qt::WA_UnderMouse);
    EXPECT_EQ(pixel(deviceCard, 100, 4), QColor("#3B82F6"));
    EXPECT_EQ(pixel(infoCard, 100, 0), QColor("#334155"));
}

TEST_F(Theme, CardLabelsShowTheCardBehindThem) {
    dal::DeviceRecord record;
    record.info.physical_path = "/dev/sdq";
    // Short enough to end inside the card in any platform's default font (Windows' is larger).
    record.info.model = "WWWWWWWWWWWW";
    record.info.geometry.size_bytes = 1000000;
    DeviceCardWidget card(record);
    card.resize(400, 120);
    card.show();
    QLabel* title = nullptr;
    for (auto* label : card.findChildren<QLabel*>())
        if (label->text() == "WWWWWWWWWWWW") title = label;
    ASSERT_NE(title, nullptr);
    // Right of the text, still inside the title label.
    const QPoint inside = title->mapTo(&card, QPoint(title->width() - 2, 1));
    EXPECT_EQ(pixel(card, inside.x(), inside.y()), QColor("#1E293B"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("#F8FAFC"));
}

TEST_F(Theme, TheElevationBannerIsAmber) {
    QLabel banner("Running without Administrator privileges");
    banner.setObjectName("elevationBanner");
    banner.resize(400, 40);
    EXPECT_EQ(pixel(banner, 200, 20), QColor("#2b2408"));
    EXPECT_EQ(banner.palette().color(QPalette::WindowText), QColor("#F59E0B"));
}

// Whatever style the platform would pick (Windows' own, windowsvista, draws header rows white
// under the sheet's light text), the theme draws over Fusion: a header is dark with light labels.
TEST_F(Theme, HeaderRowsAreDarkWithLightLabelsWhateverThePlatformStyle) {
    const bool windows = QStyleFactory::keys().contains("windowsvista", Qt::CaseInsensitive);
    QApplication::setStyle(QStyleFactory::create(windows ? "windowsvista" : "Windows"));
    installTheme(*qApp);

    QTreeWidget tree;
    tree.setHeaderLabels({"Name", "Size"});
    tree.resize(300, 120);
    QHeaderView* header = tree.header();
    const QImage row = header->grab().toImage();
    ASSERT_FALSE(row.isNull());
    const QColor background = row.pixelColor(row.width() - 4, row.height() / 2);
    EXPECT_LT(background.lightness(), 80) << background.name().toStdString();
    int lightLabelPixels = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < header->sectionSize(0); ++x)
            if (row.pixelColor(x, y).lightness() > 180) ++lightLabelPixels;
    EXPECT_GT(lightLabelPixels, 10);
}

}  // namespace
}  // namespace tarnvik::desktop
