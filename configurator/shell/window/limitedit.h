#pragma once
// A single-line entry field of the settings pages. A numeric field runs the numeric limit
// rule after the release of every key that changed its text; a digits-only field accepts ASCII
// digit keys only (other keys that produce text are dropped).
//
// The typing limit holds for what the user types, pastes or drops, never for what the
// program puts into the field: an address read from an image can be longer than the
// field lets one type, and cutting it would change the value written back. (QLineEdit's
// own maximum length cuts both, so it is not used.)
#include <QLineEdit>

class LimitEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LimitEdit(QWidget* parent = nullptr);

    // limit > 0: the numeric limit rule with this limit.
    void setNumericLimit(int limit) { limit_ = limit; }
    int numericLimit() const { return limit_; }
    void setDigitsOnly(bool on) { digitsOnly_ = on; }
    bool digitsOnly() const { return digitsOnly_; }
    // chars > 0: the user cannot make the text longer than this (0: no limit).
    void setTypingLimit(int chars) { typingLimit_ = chars; }
    int typingLimit() const { return typingLimit_; }

    // The numeric limit rule on the current text (what a key release runs).
    void EditKeyUp();

signals:
    // The text is not a number: the conversion error to show.
    void conversionError(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Runs a user edit and takes it back when it grows the text beyond the typing limit.
    template <typename Edit> void userEdit(Edit&& edit);

    int limit_ = 0;
    int typingLimit_ = 0;
    bool digitsOnly_ = false;
    bool edited_ = false; // a key press changed the text since the last rule
};
