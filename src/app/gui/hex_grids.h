#pragma once
// The two hex grids (main flash and NVM data): 18 columns under a fixed
// header row, address, sixteen bytes and their text. Until the images are
// loaded they hold no rows.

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

QTableView* CreateHexGrid(const QString& objectName, const QColor& textColour, QWidget* parent);

// Column widths and the header row "  0" … "  f" over the byte columns; done
// once at start-up.
void PrepareHexGridColumns(QTableView& grid);

} // namespace korvel::app
