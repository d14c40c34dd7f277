#include "app/gui/hex_grids.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

namespace korvel::app {

QTableView* CreateHexGrid(const QString& objectName, const QColor& textColour, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(objectName);
    auto* model = new QStandardItemModel(0, kHexGridColumns, grid);
    grid->setModel(model);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(kHexGridRowHeight);
    grid->horizontalHeader()->setMinimumSectionSize(kHexGridByteWidth);
    grid->horizontalHeader()->setDefaultSectionSize(kHexGridByteWidth);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Text, textColour);
    grid->setPalette(palette);
    return grid;
}

void PrepareHexGridColumns(QTableView& grid) {
    if (auto* model = qobject_cast<QStandardItemModel*>(grid.model())) {
        model->setColumnCount(kHexGridColumns);
        QStringList headers;
        headers << QString();
        for (int i = 0; i < 16; ++i)
            headers << QStringLiteral("  %1").arg(i, 0, 16);
        headers << QString();
        model->setHorizontalHeaderLabels(headers);
    }
    grid.setColumnWidth(0, kHexGridAddressWidth);
    for (int c = 1; c <= 16; ++c)
        grid.setColumnWidth(c, kHexGridByteWidth);
    grid.setColumnWidth(kHexGridColumns - 1, kHexGridTextWidth);
}

} // namespace korvel::app
