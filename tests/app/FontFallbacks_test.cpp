// Names in any script reach the screen: with the fonts the package recommends installed, a
// Japanese name and emoji are drawn from real glyphs of the fallback fonts, never from the empty
// box a font draws for a character it lacks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTreeWidget>

#include "app/FontFallbacks.h"
#include "app/Theme.h"

namespace tarnvik::desktop {
namespace {

struct Drawn {
    QStringList families;
    bool anyMissing = false;  // a glyph index 0: the font's box for a missing character
};

Drawn draw(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn drawn;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        drawn.families << run.rawFont().familyName();
        for (quint32 glyph : run.glyphIndexes()) drawn.anyMissing = drawn.anyMissing || glyph == 0;
    }
    return drawn;
}

TEST(FontFallbacks, JapaneseNamesAndEmojiAreDrawnFromRealGlyphs) {
    for (const char* family : {"Noto Sans CJK JP", "Noto Color Emoji"})
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
            GTEST_SKIP() << family << " is not installed (scripts/install-deps.sh run installs it)";
    const QFont before = QApplication::font();
    addFontFallbacks();
    EXPECT_TRUE(QApplication::font().families().contains("Noto Sans CJK JP"));
    EXPECT_TRUE(QApplication::font().families().contains("Noto Color Emoji"));

    // As the results browser shows a name: a tree row in the theme.
    QTreeWidget tree;
    tree.setStyleSheet(themeStyleSheet());
    auto* row = new QTreeWidgetItem(&tree);
    row->setText(0, "x");
    tree.show();
    const QFont rowFont = tree.font();
    struct Case {
        QString name;
        QString family;  // a family the name must be drawn with, in part
    };
    const Case cases[] = {
        {QString::fromUtf8("写真_2024年_東京.jpg"), "Noto Sans CJK JP"},
        {QString::fromUtf8("誕生日🎉🎂.png"), "Noto Color Emoji"},
        {QString::fromUtf8("Ålesund – Nordlys.txt"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Drawn drawn = draw(c.name, rowFont);
        EXPECT_FALSE(drawn.anyMissing) << drawn.families.join(", ").toStdString();
        if (!c.family.isEmpty()) {
            EXPECT_TRUE(drawn.families.contains(c.family)) << drawn.families.join(", ").toStdString();
        }
    }
    QApplication::setFont(before);
}

}  // namespace
}  // namespace tarnvik::desktop
