#pragma once
// A titled group of exclusive choices addressed by item number, as the settings
// read them ("item 1" of the interface level is 5.0V).

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace korvel::app {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // `orientation`: the items one below the other, or side by side where the
    // group has the width but not the height for a column.
    RadioGroup(const QString& objectName, const QString& caption, const QStringList& items,
               int itemIndex, QWidget* parent = nullptr,
               Qt::Orientation orientation = Qt::Vertical);

    int itemIndex() const { return buttons_.checkedId(); }
    void setItemIndex(int index);
    int itemCount() const { return static_cast<int>(buttons_.buttons().size()); }
    QString itemText(int index) const;
    // Room for the title above the items, in the group's own font (a CJK
    // title is taller than the style's estimate, which left the items a few
    // pixels).
    QSize minimumSizeHint() const override;

signals:
    void itemClicked(int index);

private:
    QButtonGroup buttons_;
};

} // namespace korvel::app
