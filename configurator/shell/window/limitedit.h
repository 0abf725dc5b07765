#pragma once
// A single-line entry field of the settings pages. A numeric field runs the numeric limit
// rule after every key release; a digits-only field accepts digit keys only (other keys
// that produce text are dropped).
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

    // The numeric limit rule on the current text (what a key release runs).
    void EditKeyUp();

signals:
    // The text is not a number: the conversion error to show.
    void conversionError(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int limit_ = 0;
    bool digitsOnly_ = false;
};
