/*
 * Keeps the direction rows as TWaySet widgets in rows_, in the same order as in rowsLayout_ and
 * above a stretch that holds them at the top. Every addition goes through addRow, which caps the
 * count at kDirectionRowsMax. Every removal goes through removeRow, which serves both a row's
 * delete signal and the clear label. rowTexts reads the language file once per call for a batch of
 * rows. rowsToModel and modelToRows copy between the widgets and a DirectionRows model.
 */
#include "directionstab.h"

#include "settingshost.h"

#include "configurator/config/directionrows.h"
#include "configurator/shell/lang/language_file.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
// A QLabel styled as a button. It emits no click of its own, so the tab's event filter turns a
// left release on it into a click.
QLabel* panelButton(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(26);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(
        QString("#%1 { background: rgb(62, 98, 170); color: white; font-weight: bold; }"
                "#%1:hover { background: rgb(82, 122, 200); }")
            .arg(name));
    return l;
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

DirectionsTab::DirectionsTab(SettingsHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName("TabSheet5");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    auto* group = new QGroupBox(this);
    group->setObjectName("SrcDestGroup");
    auto* gv = new QVBoxLayout(group);
    gv->setContentsMargins(4, 4, 4, 4);
    SrcDestScroll = new QScrollArea(group);
    SrcDestScroll->setObjectName("SrcDestScroll");
    SrcDestScroll->setWidgetResizable(true);
    SrcDestScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area.
    rowsHolder_ = new QWidget;
    rowsHolder_->setObjectName("SrcDestRows");
    rowsHolder_->setAutoFillBackground(true);
    QPalette pal = rowsHolder_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    rowsHolder_->setPalette(pal);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The stretch stays last, because rows are inserted at index rows_.size(), which is just
    // before it.
    rowsLayout_->addStretch();
    SrcDestScroll->setWidget(rowsHolder_);
    gv->addWidget(SrcDestScroll);

    auto* buttons = new QHBoxLayout;
    AddSrcDest = panelButton(group, "AddSrcDest");
    Panel14 = panelButton(group, "Panel14");
    buttons->addWidget(AddSrcDest);
    buttons->addWidget(Panel14);
    gv->addLayout(buttons);
    v->addWidget(group);
    // Installed after both labels exist, so eventFilter can compare watched against them.
    AddSrcDest->installEventFilter(this);
    Panel14->installEventFilter(this);
}

bool DirectionsTab::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release counts as a click, and it is consumed. Presses and other buttons
    // go on to the default handling.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == AddSrcDest) {
            AddSrcDestClick();
            return true;
        }
        if (watched == Panel14) {
            Panel14Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DirectionsTab::RowTexts DirectionsTab::rowTexts() const
{
    // A copy of the loaded language file, read once; every list and string below comes from it.
    const kmx::LanguageFile lang = host_.languageFile().loaded();
    const auto list = [&](const char* section, const char* prefix) {
        std::vector<QString> items;
        for (const std::string& item : lang.listItems(section, prefix))
            items.push_back(qs(item));
        return items;
    };
    const auto str = [&](const char* key) { return qs(lang.GetString("Strings", key)); };
    // Source and destination share the SrcDestList items. Process and protocol come from separate
    // sections that both use the prefix "Pr". Str55 to Str58 become the four captions and Str59
    // the delete text.
    return {list("SrcDestList", "Sr"),
            list("ProcessList", "Pr"),
            list("ProtocolList", "Pr"),
            {str("Str55"), str("Str56"), str("Str57"), str("Str58")},
            str("Str59")};
}

bool DirectionsTab::AddSrcDst(const TWaySet::Entry& entry)
{
    // The count is checked first, so rowTexts does not read the language file when the panel is
    // already full; addRow checks again.
    return static_cast<int>(rows_.size()) < kmx::config::kDirectionRowsMax &&
           addRow(entry, rowTexts());
}

void DirectionsTab::fillRow(TWaySet& row, const RowTexts& texts)
{
    // All four lists are emptied first, so a refilled row never keeps items from an earlier
    // language.
    for (int i = 0; i < 4; ++i)
        row.ClearItems(i);
    for (const QString& item : texts.srcDest) {
        // Each item goes into both lists, so Source and Destination always hold the same items in
        // the same order.
        row.AddItem(TWaySet::Source, item);
        row.AddItem(TWaySet::Destination, item);
    }
    for (const QString& item : texts.process)
        row.AddItem(TWaySet::Process, item);
    for (const QString& item : texts.protocol)
        row.AddItem(TWaySet::Protocol, item);
    row.setCaptions(texts.captions, texts.deleteText);
}

bool DirectionsTab::addRow(const TWaySet::Entry& entry, const RowTexts& texts)
{
    if (static_cast<int>(rows_.size()) >= kmx::config::kDirectionRowsMax)
        return false;
    auto* row = new TWaySet(rowsHolder_);
    fillRow(*row, texts);
    // Inserting at the row count puts the new row after the others and before the trailing
    // stretch.
    rowsLayout_->insertWidget(static_cast<int>(rows_.size()), row);
    rows_.push_back(row);
    // The signal carries the row's pointer, so one slot serves every row.
    connect(row, &TWaySet::deleteClicked, this, &DirectionsTab::removeRow);
    updateScrollRange();
    // The entry is applied only after the lists are filled, because it selects items from them.
    row->SetEntry(entry);
    return true;
}

void DirectionsTab::AddSrcDestClick()
{
    // A full panel shows the resource message instead of adding a row. A new row has entry {0, 0,
    // 0, 0}.
    if (static_cast<int>(rows_.size()) < kmx::config::kDirectionRowsMax)
        AddSrcDst({0, 0, 0, 0});
    else
        host_.MessageShow(QString::fromUtf8(kmx::config::kNoResourceMessage.data(),
                                            kmx::config::kNoResourceMessage.size()));
}

void DirectionsTab::Panel14Click()
{
    ClearSrcDstPanel();
}

void DirectionsTab::removeRow(TWaySet* row)
{
    // A pointer not in rows_ is ignored, so a second delete request for the same row does nothing.
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    if (it == rows_.end())
        return;
    rows_.erase(it);
    // Hidden and taken out of the layout at once, so the row vanishes and frees its space before
    // the deferred delete.
    row->hide();
    rowsLayout_->removeWidget(row);
    // Freed once the click that asked for it has been handled.
    row->deleteLater();
    updateScrollRange();
}

void DirectionsTab::ClearSrcDstPanel()
{
    // Always removes the last row, so each erase is at the end of rows_.
    while (!rows_.empty())
        removeRow(rows_.back());
}

void DirectionsTab::updateScrollRange()
{
    // The rows' height, but not less than 500 pixels: stacked from the top.
    rowsHolder_->setMinimumHeight(
        std::max<int>(TWaySet::kRowHeight * static_cast<int>(rows_.size()), kMinScrollRange));
}

void DirectionsTab::rowsToModel(kmx::config::DirectionRows& rows) const
{
    // The model is emptied and refilled in display order, so its order matches the screen.
    rows.clear();
    for (const TWaySet* row : rows_)
        rows.addRow(row->GetEntry());
}

void DirectionsTab::modelToRows(const kmx::config::DirectionRows& rows)
{
    // The rows on screen are refilled in place and only the difference is added or removed:
    // building a row anew costs far more than refilling its lists, and a language switch or
    // the start-up shows the same number of rows again.
    const RowTexts texts = rowTexts();
    const std::size_t wanted = rows.rows().size();
    // Extra rows come off the end first, and the rows that remain keep their widgets. If the model
    // holds more than kDirectionRowsMax rows, addRow refuses the rest, so no more than that are
    // shown.
    while (rows_.size() > wanted)
        removeRow(rows_.back());
    for (std::size_t i = 0; i < wanted; ++i) {
        const TWaySet::Entry entry = rows.rows()[i].entry();
        if (i < rows_.size()) {
            fillRow(*rows_[i], texts);
            rows_[i]->SetEntry(entry);
        } else {
            addRow(entry, texts);
        }
    }
}
