/*
 * Builds the tables that show an image's bytes and puts each on a tab page of its own. AddHexPage
 * makes the tab, the grid and the model in that order, because each is the Qt parent of the next
 * and deleting the tab then frees all three. Column widths are a separate step, as a table has
 * columns to size only once its model is set.
 */
#include "app/gui/hex_grids.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/gui/hex_grid_model.h"
#include "app/gui/window_fonts.h"

namespace korvel::app {

QTableView* CreateHexGrid(const QString& objectName, const QColor& textColour, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(objectName);
    // A point smaller than the window: "0x00000000" then fits the 70-pixel
    // address column instead of being cut short.
    grid->setFont(CjkFont(kHexGridPointSize));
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

HexPage AddHexPage(QTabWidget& pages, const char* tabName, const QString& caption,
                   const char* gridName, const QColor& textColour,
                   std::span<const std::uint8_t> image) {
    HexPage page{};
    page.tab = new QWidget(&pages);
    page.tab->setObjectName(tabName);
    page.grid = CreateHexGrid(gridName, textColour, page.tab);
    // The grid is the parent because setModel takes no ownership; without it nothing would delete
    // the model.
    page.model = new HexGridModel(image, page.grid);
    page.grid->setModel(page.model);
    (new QVBoxLayout(page.tab))->addWidget(page.grid);
    pages.addTab(page.tab, caption);
    return page;
}

void PrepareHexGridColumns(QTableView& grid) {
    grid.setColumnWidth(0, kHexGridAddressWidth);
    // Columns 1 to 16 are the bytes. With 18 columns the text is column 18 - 1 = 17, just after
    // them.
    for (int c = 1; c <= 16; ++c)
        grid.setColumnWidth(c, kHexGridByteWidth);
    grid.setColumnWidth(kHexGridColumns - 1, kHexGridTextWidth);
}

} // namespace korvel::app
