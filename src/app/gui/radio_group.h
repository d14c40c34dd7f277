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
    RadioGroup(const QString& objectName, const QString& caption, const QStringList& items,
               int itemIndex, QWidget* parent = nullptr);

    int itemIndex() const { return buttons_.checkedId(); }
    void setItemIndex(int index);
    int itemCount() const { return static_cast<int>(buttons_.buttons().size()); }
    QString itemText(int index) const;

signals:
    void itemClicked(int index);

private:
    QButtonGroup buttons_;
};

} // namespace korvel::app
