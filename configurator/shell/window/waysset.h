#pragma once
// TWaySet: one data direction on the "Направления" tab. Four drop-down lists (source,
// process, destination, protocol) under their captions, a separator line along the
// bottom and a delete label at the right. While the source list shows index 0 the row
// holds no direction and only the source list and its caption are shown.
#include <QFrame>
#include <array>
#include <cstdint>

class QComboBox;
class QLabel;

class TWaySet : public QFrame
{
    Q_OBJECT
public:
    enum List { Source = 0, Process = 1, Destination = 2, Protocol = 3 };
    using Entry = std::array<std::uint8_t, 4>;

    explicit TWaySet(QWidget* parent = nullptr);

    void AddItem(int list, const QString& text);
    void ClearItems(int list);
    // Captions of the four lists and the delete label.
    void setCaptions(const std::array<QString, 4>& lists, const QString& deleteText);

    // source = byte 0, process = byte 2 >> 4, destination = byte 1, protocol = byte 2 & 0x0F.
    void SetEntry(const Entry& entry);
    // source, destination, process * 16 + (protocol & 0x0F), 0.
    Entry GetEntry() const;

    QComboBox* list(int i) const { return lists_[i]; }
    QLabel* caption(int i) const { return captions_[i]; }
    QLabel* deleteLabel() const { return dl_; }

    // Row height: the bottom of the source list plus 10 pixels.
    static constexpr int kRowHeight = 3 + 15 + 19 + 10;

signals:
    // The delete label was clicked; the owner removes the row once the click is handled.
    void deleteClicked(TWaySet* row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateVisibility();

    std::array<QLabel*, 4> captions_{};
    std::array<QComboBox*, 4> lists_{};
    QFrame* pn_ = nullptr;
    QLabel* dl_ = nullptr;
};
