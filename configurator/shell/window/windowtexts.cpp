/*
 * Applies translated captions to every widget under a root. applyWindowTexts walks all descendants
 * and builds a key from each widget's object name, or, for an unnamed button, from its parent's
 * name and its position. It looks the key up through Texts, which reads the language file once per
 * call. Labels, buttons and group boxes get their own text. Other widgets go to applyItems, which
 * adds an index to the key for combo and list items, table column headers and tabs, and looks up
 * menu actions by their own names. A key the file lacks leaves the widget untouched.
 */
#include "windowtexts.h"

#include "configurator/shell/lang/language_file.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <optional>

namespace
{

constexpr const char* kSection = "Window";

class Texts
{
public:
    explicit Texts(const kmx::LanguageFile& lang) : lang_(lang)
    {
        // When the load fails, document_ stays default-constructed and nothing is reported from
        // here.
        if (auto loaded = kmx::IniFile(lang.path(), 0644, kmx::kLanguageFileMaxBytes).load())
            document_ = std::move(loaded).value();
    }
    // The text of `key` in the current language; nothing when the file has no such key (the
    // control keeps the text it was built with).
    std::optional<QString> text(const QString& key) const
    {
        const auto value = document_.value(kSection, key.toStdString());
        if (!value)
            return std::nullopt;
        return QString::fromStdString(lang_.ReadLangStr(*value));
    }

private:
    // A reference: the LanguageFile must outlive this object; in applyWindowTexts both live for
    // the one call.
    const kmx::LanguageFile& lang_;
    kmx::IniDocument document_;
};

void applyItems(QWidget* w, const Texts& texts, const QString& name)
{
    // Keys are name_KindN counted from 0. For example, a combo named "UPSTR" with 3 items tries
    // UPSTR_Item0 to UPSTR_Item2 and sets only the indices whose key exists.
    auto each = [&](int count, const char* kind, const auto& set) {
        for (int i = 0; i < count; ++i)
            if (const auto t = texts.text(QString("%1_%2%3").arg(name).arg(kind).arg(i)))
                set(i, *t);
    };
    // The first matching type wins; a widget of none of these types is left as it is.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        each(combo->count(), "Item", [&](int i, const QString& t) { combo->setItemText(i, t); });
    else if (auto* list = qobject_cast<QListWidget*>(w))
        each(list->count(), "Item", [&](int i, const QString& t) { list->item(i)->setText(t); });
    else if (auto* table = qobject_cast<QTableWidget*>(w))
        each(table->columnCount(), "Col", [&](int i, const QString& t) {
            // A column without a header item has nothing to take the text, so it is skipped.
            if (QTableWidgetItem* h = table->horizontalHeaderItem(i))
                h->setText(t);
        });
    else if (auto* tabs = qobject_cast<QTabWidget*>(w))
        each(tabs->count(), "Tab", [&](int i, const QString& t) { tabs->setTabText(i, t); });
    else if (auto* menu = qobject_cast<QMenu*>(w))
        for (QAction* a : menu->actions())
            if (const auto t =
                    a->objectName().isEmpty() ? std::nullopt : texts.text(a->objectName()))
                a->setText(*t);
}

// The key of an unnamed button: its parent's name and its place among the parent's unnamed
// buttons.
QString unnamedButtonKey(QAbstractButton* b)
{
    QWidget* parent = b->parentWidget();
    // Without a named parent no key can be formed, so the button keeps its built text.
    if (!parent || parent->objectName().isEmpty())
        return {};
    int n = 0;
    // n counts only the unnamed direct siblings that come before b. With children [named OK,
    // unnamed A, unnamed B], B gets "<parent>_Item1", because the named button does not advance
    // the count.
    for (QAbstractButton* sibling :
         parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (sibling == b)
            return QString("%1_Item%2").arg(parent->objectName()).arg(n);
        if (sibling->objectName().isEmpty())
            ++n;
    }
    // Reached only if b is not among its parent's direct children; the empty key makes the caller
    // skip it.
    return {};
}

} // namespace

void applyWindowTexts(QWidget& root, const kmx::LanguageFile& lang)
{
    // One Texts for the whole tree, so the file is parsed once and not once per widget.
    const Texts texts(lang);
    // findChildren is recursive, so nested pages are covered, but the root itself is not.
    for (QWidget* w : root.findChildren<QWidget*>()) {
        QString name = w->objectName();
        if (name.startsWith("qt_"))
            continue; // Qt's own parts of a widget
        // Only buttons get a fallback key; any other unnamed widget is dropped by the check below.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty())
            name = unnamedButtonKey(b);
        if (name.isEmpty())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (const auto t = texts.text(name))
                l->setText(*t);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (const auto t = texts.text(name))
                b->setText(*t);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (const auto t = texts.text(name))
                g->setTitle(*t);
        } else {
            // Any other named widget goes here, and applyItems ignores the types it does not
            // handle.
            applyItems(w, texts, name);
        }
    }
}
