// With English chosen, no widget that a screenshot shows holds a Russian text: every caption
// of the window comes from the language file.
#include "screenshots.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

namespace
{

// True when the text holds any character of the Unicode Cyrillic block, U+0400 to U+04FF, so a
// single Russian letter inside an English caption is enough.
bool cyrillic(const QString& text)
{
    // Static, so the pattern is compiled once for the many texts of every screenshot.
    static const QRegularExpression letter("[\\x{0400}-\\x{04FF}]");
    return text.contains(letter);
}

// Every text a visible widget shows that holds a Cyrillic letter, as "name: text". The
// contents of entry fields and the event log are the user's and the modem's data.
QStringList cyrillicTexts(const QWidget& root)
{
    QStringList found;
    auto check = [&](const QWidget* w, const QString& text) {
        if (cyrillic(text))
            found << QString("%1 (%2): %3")
                         .arg(w->objectName(), w->metaObject()->className(), text.simplified());
    };
    // findChildren searches the whole tree, not just direct children; hidden widgets are skipped
    // because a screenshot cannot show them.
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        // Label, button and line edit are tried in turn because a widget is at most one of them;
        // the kinds below are tested on their own.
        if (const auto* l = qobject_cast<const QLabel*>(w))
            check(w, l->text());
        else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            check(w, b->text());
        else if (const auto* e = qobject_cast<const QLineEdit*>(w))
            check(w, e->placeholderText());
        if (const auto* g = qobject_cast<const QGroupBox*>(w))
            check(w, g->title());
        // Tab captions count only while the tab bar is shown; with the bar hidden, none of them
        // reaches the picture.
        if (const auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                if (t->tabBar()->isVisible())
                    check(w, t->tabText(i));
        // Only the current entry of a combo box, the one drawn while it is closed.
        if (const auto* c = qobject_cast<const QComboBox*>(w))
            check(w, c->currentText());
        if (const auto* list = qobject_cast<const QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                check(w, list->item(i)->text());
        // A header caption is checked only where an item is set and that header is visible.
        if (const auto* table = qobject_cast<const QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (const QTableWidgetItem* h = table->horizontalHeaderItem(c);
                    h && table->horizontalHeader()->isVisible())
                    check(w, h->text());
            for (int r = 0; r < table->rowCount(); ++r)
                if (const QTableWidgetItem* h = table->verticalHeaderItem(r);
                    h && table->verticalHeader()->isVisible())
                    check(w, h->text());
        }
    }
    return found;
}

class EnglishTexts : public kmx::test::WindowTest
{
};

TEST_F(EnglishTexts, NoEnglishScreenshotShowsARussianCaption)
{
    // The settings file is written before showWindow, and the assert below confirms the window
    // opened in English from it.
    std::filesystem::create_directories(appData->path() + "/VELMORA/VELMORA KMX232(485)");
    std::ofstream(appData->path() + "/VELMORA/VELMORA KMX232(485)/config.ini")
        << "[Settings]\r\nLanguage=english\r\n";
    TForm1& window = showWindow();
    // ASSERT stops the test here, since otherwise every en_ shot would be judged against a Russian
    // window.
    ASSERT_EQ(window.language().toStdString(), "english");
    Screenshots shots(window);
    QStringList russian;
    int englishShots = 0, russianShots = 0;
    shots.onShot = [&](const QString& name) {
        // Shots not named en_ are only counted, and only those named ru_, so that the two
        // languages can be compared in number afterwards.
        if (!name.startsWith("en_")) {
            russianShots += name.startsWith("ru_") ? 1 : 0;
            return;
        }
        ++englishShots;
        for (const QString& t : cyrillicTexts(window))
            russian << name + " " + t;
    };
    const kmx::test::TempDir folder;
    EXPECT_FALSE(shots.renderAll(QString::fromStdString(folder.path())).isEmpty());
    EXPECT_GT(englishShots, 10);
    // Every English screen must have a Russian twin, and there must be more than ten of them, so a
    // renderAll that skips screens cannot pass.
    EXPECT_EQ(russianShots, englishShots);
    russian.removeDuplicates();
    EXPECT_TRUE(russian.isEmpty()) << russian.join('\n').toStdString();
}

} // namespace
