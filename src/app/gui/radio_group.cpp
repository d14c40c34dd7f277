/*
 * Builds a titled box of radio buttons whose ids in the button group are their positions in the
 * item list, so an index leads to its button and text. A user's click goes out through
 * itemClicked, while a choice set from code stays silent.
 */
#include "app/gui/radio_group.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvel::app {

RadioGroup::RadioGroup(const QString& objectName, const QString& caption, const QStringList& items,
                       int itemIndex, QWidget* parent, Qt::Orientation orientation)
    : QGroupBox(caption, parent), buttons_(this) {
    setObjectName(objectName);
    QBoxLayout* layout = orientation == Qt::Vertical
                             ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                             : new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(objectName + "Item" + QString::number(i));
        buttons_.addButton(button, i);
        layout->addWidget(button);
    }
    setItemIndex(itemIndex);
    connect(&buttons_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

void RadioGroup::setItemIndex(int index) {
    // An index without a button, such as -1, leaves the present choice as it is.
    if (QAbstractButton* button = buttons_.button(index)) button->setChecked(true);
}

QSize RadioGroup::minimumSizeHint() const {
    const QSize base = QGroupBox::minimumSizeHint();
    const int items = layout() != nullptr ? layout()->minimumSize().height() : 0;
    // With a font height of 16 and a layout minimum of 64, the group asks for at least 16 + 64 + 4
    // = 84 pixels.
    return {base.width(), std::max(base.height(), fontMetrics().height() + items + 4)};
}

QString RadioGroup::itemText(int index) const {
    const QAbstractButton* button = buttons_.button(index);
    return button != nullptr ? button->text() : QString();
}

} // namespace korvel::app
