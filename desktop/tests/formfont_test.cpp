// The forms' font: Tahoma from fonts-wine when it is installed, so the designed widths hold.
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "desktop/formfont.h"

namespace
{

void ensureApp()
{
    static int argc = 1;
    static char name[] = "formfont_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

} // namespace

TEST(FormFont, TahomaFromFontsWineHoldsTheDesignedWidths)
{
    ensureApp();
    EXPECT_FALSE(kmx::loadFormFont("/nonexistent")) << "no files, nothing loaded";
    if (!QFile::exists(QString::fromLatin1(kmx::kWineFontFolder) + "/tahoma.ttf"))
        GTEST_SKIP() << "fonts-wine is not installed";
    ASSERT_TRUE(kmx::loadFormFont());
    const QFont font = kmx::formFont();
    EXPECT_EQ(QFontInfo(font).family(), "Tahoma");
    EXPECT_EQ(QFontInfo(font).pixelSize(), 11);
    EXPECT_TRUE(kmx::formFontIsTahoma());
    const QFontMetrics m(font);
    // Tahoma's digits are 6 pixels wide at 11 pixels: an IMEI takes 90 of the 97 pixels
    // of the dispatcher's IMEI column.
    EXPECT_EQ(m.horizontalAdvance("861000000000000"), 90);
    // Cyrillic is in it: "Авторизоваться" comes from the font, not a stand-in.
    EXPECT_TRUE(m.inFont(QChar(0x0410)));
    QFont bold = kmx::formFont(18);
    bold.setBold(true);
    EXPECT_EQ(QFontInfo(bold).family(), "Tahoma");
}
