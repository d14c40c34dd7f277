#pragma once
// A line edit whose typed value counts only once the operator leaves the
// field or presses Enter: a half-typed series or database name never reaches
// a command. A value the program sets counts at once. A check may refuse a
// typed value, which then goes back to the one before.

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace korvel::app {

class ConfirmedField : public QObject {
public:
    // `accept(typed)`: whether the confirmed value may become `typed`.
    using Check = std::function<bool(const QString& typed)>;
    explicit ConfirmedField(QLineEdit& edit, Check accept = {});

    // The value that counts, trimmed: the text unless it is being typed.
    QString value() const { return confirmed_.trimmed(); }

private:
    void Finished();

    QLineEdit& edit_;
    Check accept_;
    QString confirmed_;
    bool typing_ = false;
};

} // namespace korvel::app
