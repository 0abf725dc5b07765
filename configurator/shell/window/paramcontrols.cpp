/*
 * Turns parameter table entries into Qt widgets and moves values between those widgets and a
 * ParamSet. create picks a widget by ParamKind and names it after the parameter. toModel and
 * fromModel walk every parameter, look under a root for a widget of that name, and copy the value
 * in the way its kind needs. Parameters with no widget under root are skipped, so each page syncs
 * only its own controls.
 */
#include "paramcontrols.h"

#include "elidedcombo.h"
#include "limitedit.h"
#include "radiogroup.h"
#include "wrapcheckbox.h"

#include "configurator/config/paraminfo.h"
#include "configurator/config/paramset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

namespace ParamControls
{

using kmx::config::ParamInfo;
using kmx::config::ParamKind;

namespace
{

// The view need not end in a zero, so its size is passed explicitly.
QString qname(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QStringList itemTexts(const ParamInfo& p)
{
    QStringList items;
    for (std::string_view item : p.items)
        items << qname(item);
    return items;
}

} // namespace

QString upstrItemText(int item)
{
    // The texts are the model's own items of the data set list.
    const ParamInfo* p = kmx::config::findParameter("UPSTR");
    // An unknown UPSTR or an index out of range gives an empty string.
    if (!p || item < 0 || static_cast<std::size_t>(item) >= p->items.size())
        return {};
    return qname(p->items[static_cast<std::size_t>(item)]);
}

QWidget* create(std::string_view name, QWidget* parent)
{
    const ParamInfo* p = kmx::config::findParameter(name);
    if (!p)
        return nullptr;
    QWidget* w = nullptr;
    switch (p->kind) {
    case ParamKind::Flag:
        w = new WrapCheckBox(parent);
        break;
    case ParamKind::Choice:
        // Only SIMGROUP gets radio buttons; every other choice is a combo box.
        if (name == "SIMGROUP") {
            w = new RadioGroup(itemTexts(*p), Qt::Horizontal, parent);
        } else {
            auto* combo = new ElidedComboBox(parent);
            combo->addItems(itemTexts(*p));
            w = combo;
        }
        break;
    case ParamKind::Number:
    case ParamKind::Text: {
        auto* edit = new LimitEdit(parent);
        edit->setDigitsOnly(p->digitsOnly);
        if (p->digitText()) {
            // A PIN: as many digits as its image field holds, refused beyond that as they
            // are typed; no numeric rule, so an emptied field stays empty.
            edit->setTypingLimit(p->maxChars);
        } else {
            // A number's limit is also the most characters the field accepts.
            edit->setTypingLimit(p->limit);
            if (p->kind == ParamKind::Number)
                edit->setNumericLimit(p->limit);
        }
        w = edit;
        break;
    }
    case ParamKind::TickList: {
        auto* list = new QListWidget(parent);
        // The list gets limit rows, each captioned with the UPSTR item at the same index and
        // unticked.
        for (int i = 0; i < p->limit; ++i) {
            auto* item = new QListWidgetItem(upstrItemText(i), list);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        w = list;
        break;
    }
    }
    // toModel and fromModel find the widget by this name.
    w->setObjectName(qname(name));
    return w;
}

void toModel(const QWidget* root, kmx::config::ParamSet& params)
{
    for (const ParamInfo& p : kmx::config::allParameters()) {
        QWidget* w = root->findChild<QWidget*>(qname(p.name));
        if (!w)
            continue;
        switch (p.kind) {
        case ParamKind::Flag:
            // The cast relies on Flag widgets being check boxes, as create makes them.
            params.setFlag(p.name, static_cast<QCheckBox*>(w)->isChecked());
            break;
        case ParamKind::Choice: {
            int index = -1;
            if (auto* combo = qobject_cast<QComboBox*>(w))
                index = combo->currentIndex();
            else if (auto* group = qobject_cast<RadioGroup*>(w))
                index = group->itemIndex();
            // An empty combo or a group with nothing checked gives -1, and then the model's choice
            // is left unchanged.
            if (index >= 0)
                params.setChoice(p.name, index);
            break;
        }
        case ParamKind::Number:
        case ParamKind::Text:
            params.setText(p.name, static_cast<QLineEdit*>(w)->text().toStdString());
            break;
        case ParamKind::TickList: {
            auto* list = static_cast<QListWidget*>(w);
            for (int i = 0; i < list->count(); ++i)
                params.setTicked(i, list->item(i)->checkState() == Qt::Checked);
            break;
        }
        }
    }
}

void fromModel(QWidget* root, const kmx::config::ParamSet& params)
{
    for (const ParamInfo& p : kmx::config::allParameters()) {
        QWidget* w = root->findChild<QWidget*>(qname(p.name));
        if (!w)
            continue;
        switch (p.kind) {
        case ParamKind::Flag:
            static_cast<QCheckBox*>(w)->setChecked(params.flag(p.name));
            break;
        case ParamKind::Choice: {
            const int index = params.choice(p.name);
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setCurrentIndex(index < combo->count() ? index : -1);
            else if (auto* group = qobject_cast<RadioGroup*>(w))
                group->setItemIndex(index);
            break;
        }
        case ParamKind::Number:
        case ParamKind::Text:
            // Number and Text are both shown as the line edit's plain text.
            static_cast<QLineEdit*>(w)->setText(QString::fromStdString(params.text(p.name)));
            break;
        case ParamKind::TickList: {
            auto* list = static_cast<QListWidget*>(w);
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(params.ticked(i) ? Qt::Checked : Qt::Unchecked);
            break;
        }
        }
    }
}

} // namespace ParamControls
