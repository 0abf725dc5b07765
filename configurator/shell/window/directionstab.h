#pragma once
// Inner tab "Направления" (TabSheet5): the direction rows in the scroll box
// SrcDestScroll, "ДОБАВИТЬ НАПРАВЛЕНИЕ" (at most 24 rows) and "УДАЛИТЬ ВСЕ".
#include "waysset.h"

#include <QWidget>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsHost;
namespace kmx::config
{
class DirectionRows;
}

class DirectionsTab : public QWidget
{
    Q_OBJECT
public:
    explicit DirectionsTab(SettingsHost& host, QWidget* parent = nullptr);

    static constexpr int kMinScrollRange = 500;

    // Adds one row selected from entry, with the lists and captions of the current
    // language; false when 24 rows exist.
    bool AddSrcDst(const TWaySet::Entry& entry);
    void AddSrcDestClick();
    void Panel14Click();
    void ClearSrcDstPanel();
    // The delete label of a row.
    void removeRow(TWaySet* row);

    // Rows in display order.
    const std::vector<TWaySet*>& rows() const { return rows_; }

    void rowsToModel(kmx::config::DirectionRows& rows) const;
    void modelToRows(const kmx::config::DirectionRows& rows);

    QScrollArea* SrcDestScroll = nullptr;
    QLabel* AddSrcDest = nullptr;
    QLabel* Panel14 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What every row shows in the current language, read from the language file once
    // for all the rows added together.
    struct RowTexts {
        std::vector<QString> srcDest, process, protocol;
        std::array<QString, 4> captions;
        QString deleteText;
    };
    RowTexts rowTexts() const;
    bool addRow(const TWaySet::Entry& entry, const RowTexts& texts);
    // The lists and captions of a row, emptied and filled with `texts`.
    static void fillRow(TWaySet& row, const RowTexts& texts);
    void updateScrollRange();

    SettingsHost& host_;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<TWaySet*> rows_;
};
