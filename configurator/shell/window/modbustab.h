#pragma once
// Inner tab "ModBus" (TabSheet4): Modbus settings, the row editor and the poll table
// ModGrid (64 data rows, six columns, whole-row selection).
#include <QWidget>

class QTableWidget;
class SettingsHost;
namespace kmx::config
{
class ModbusTable;
}

class ModbusTab : public QWidget
{
    Q_OBJECT
public:
    explicit ModbusTab(SettingsHost& host, QWidget* parent = nullptr);

    void TabSheet4Show();
    void MBADDClick();
    void MBCHANGEClick();
    void MBDELClick();
    void MBCLEARClick();
    // row: data row 1..64.
    void ModGridClick(int row);
    // The selected data row, 0 when none.
    int selectedRow() const;

    void tableToModel(kmx::config::ModbusTable& table) const;
    void modelToTable(const kmx::config::ModbusTable& table);

    QTableWidget* ModGrid = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs an editor operation on the model and shows the outcome.
    template <typename Op> void runOnModel(Op op);

    SettingsHost& host_;
};
