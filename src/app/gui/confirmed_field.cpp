#include "app/gui/confirmed_field.h"

#include <QLineEdit>

namespace korvel::app {

ConfirmedField::ConfirmedField(QLineEdit& edit, Check accept)
    : QObject(&edit), edit_(edit), accept_(std::move(accept)), confirmed_(edit.text()) {
    connect(&edit, &QLineEdit::textEdited, this, [this] { typing_ = true; });
    connect(&edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!typing_) confirmed_ = text;
    });
    connect(&edit, &QLineEdit::editingFinished, this, [this] { Finished(); });
}

void ConfirmedField::Finished() {
    // A box the check opens takes the focus, which finishes the editing
    // again: that second time finds nothing typed.
    if (!typing_) return;
    typing_ = false;
    const QString typed = edit_.text();
    if (typed.trimmed() == confirmed_.trimmed()) return;
    if (accept_ && !accept_(typed.trimmed())) {
        edit_.setText(confirmed_);
        return;
    }
    confirmed_ = typed;
}

} // namespace korvel::app
