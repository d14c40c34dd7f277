#pragma once
// The two hex grids (main flash and NVM data): 18 columns under a fixed
// header row, address, sixteen bytes and their text. Their model is a
// HexGridModel over an image (no item per cell); until the images are loaded
// it holds no rows.

#include <QColor>
#include <QString>

class QTableView;
class QWidget;

namespace korvel::app {

inline constexpr int kHexGridColumns = 18;
inline constexpr int kHexGridAddressWidth = 70;
inline constexpr int kHexGridByteWidth = 25;
inline constexpr int kHexGridTextWidth = 130;
inline constexpr int kHexGridRowHeight = 20;
inline constexpr int kHexGridPointSize = 8;

// The grid without a model; the caller sets its HexGridModel.
QTableView* CreateHexGrid(const QString& objectName, const QColor& textColour, QWidget* parent);

// Column widths; done once at start-up, after the model (which gives the
// header row "  0" … "  f") is set.
void PrepareHexGridColumns(QTableView& grid);

} // namespace korvel::app
