#pragma once
// Inner tab "Анализатор": the analyzer table LOGICGRID (10 data rows: operation index,
// operation text, three parameters), the operation list LaCombo placed over column 1, and
// the pop-up menu "Удалить строку" / "Очистить все записи". Rows can be dragged; a row is
// stored under its displayed position.
#include <QWidget>

class QComboBox;
class QMenu;
class QTableWidget;
class SettingsHost;
namespace kmx::config
{
class AnalyzerTable;
}

class AnalyzerTab : public QWidget
{
    Q_OBJECT
public:
    explicit AnalyzerTab(SettingsHost& host, QWidget* parent = nullptr);

    // row: data row 1..10 as displayed.
    void LOGICGRIDSelectCell(int column, int row);
    void LaComboSelect(int index);
    void LaComboExit();
    void N1Click();
    void N2Click();
    void setHeaders();

    void tableToModel(kmx::config::AnalyzerTable& table) const;
    void modelToTable(const kmx::config::AnalyzerTable& table);

    // The displayed data row (1..10) of the current cell, 0 when none.
    int currentRow() const;

    QTableWidget* LOGICGRID = nullptr;
    QComboBox* LaCombo = nullptr;
    QMenu* PopupMenu = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Op> void runOnModel(Op op);

    SettingsHost& host_;
    int comboRow_ = 0; // displayed row the operation list stands over
};
