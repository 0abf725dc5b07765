#pragma once
// Inner tab "Основные настройки" (TabSheet19): SIM cards, connection check, NTP,
// connections 1 to 3, access, watchdog, RS232 and RS485.
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

class MainSettingsTab : public QWidget
{
    Q_OBJECT
public:
    explicit MainSettingsTab(QWidget* parent = nullptr);

    // The operator rule: UserAPN (tag 0) or UserAPN2 (tag 1) is shown exactly while its
    // operator list selects item 5.
    void OPERATORChange(int tag);
    // The hint under connection n's address (1..3) is shown exactly while it has no ':'.
    void CON_ADRChange(int connection);

    QComboBox* OPERATOR = nullptr;
    QComboBox* OPERATOR2 = nullptr;
    QLineEdit* UserAPN = nullptr;
    QLineEdit* UserAPN2 = nullptr;
    std::array<QLineEdit*, 3> CON_ADR{};
    std::array<QLabel*, 3> addressHints{};

private:
    QWidget* buildSimColumn();
    QWidget* buildConnectionColumn();
    QWidget* buildAccessColumn();
};
