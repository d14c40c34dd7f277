#pragma once
// The two hex grids (main flash and NVM data): 18 columns under a fixed
// header row, address, sixteen bytes and their text. Their model is a
// HexGridModel over an image (no item per cell); until the images are loaded
// it holds no rows.

#include <QColor>
#include <QString>
#include <cstdint>
#include <span>

#include "images/hex_view.h"

class QTabWidget;
class QTableView;
class QWidget;

namespace korvel::app {

class HexGridModel;

// The layout is the core's; the widgets only carry it out.
inline constexpr int kHexGridColumns = images::kHexViewColumns;
inline constexpr int kHexGridAddressWidth = images::kHexViewAddressWidth;
inline constexpr int kHexGridByteWidth = images::kHexViewByteWidth;
inline constexpr int kHexGridTextWidth = images::kHexViewTextWidth;
inline constexpr int kHexGridRowHeight = images::kHexViewRowHeight;
inline constexpr int kHexGridPointSize = 8;

// The grid without a model; the caller sets its HexGridModel.
QTableView* CreateHexGrid(const QString& objectName, const QColor& textColour, QWidget* parent);

// A page of the view pages showing an image: a tab named `tabName`, captioned
// `caption`, that holds a grid (named `gridName`) with its model over `image`.
struct HexPage {
    QWidget* tab;
    QTableView* grid;
    HexGridModel* model;
};
HexPage AddHexPage(QTabWidget& pages, const char* tabName, const QString& caption,
                   const char* gridName, const QColor& textColour,
                   std::span<const std::uint8_t> image);

// Column widths; done once at start-up, after the model (which gives the
// header row "  0" … "  f") is set.
void PrepareHexGridColumns(QTableView& grid);

} // namespace korvel::app
