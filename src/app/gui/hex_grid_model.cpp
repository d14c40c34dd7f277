/*
 * Serves the cells of a hex grid straight from a byte image, formatting a cell's text only when
 * the view asks for it. The image span and the window of rows are the whole state, and both are
 * replaced only between beginResetModel and endResetModel, so an attached view drops its old
 * indexes and asks for counts and cells anew. The bytes themselves are not copied.
 */
#include "app/gui/hex_grid_model.h"

#include <algorithm>
#include <limits>

#include "app/gui/hex_grids.h"

namespace korvel::app {

HexGridModel::HexGridModel(std::span<const std::uint8_t> image, QObject* parent)
    : QAbstractTableModel(parent), image_(image) {}

void HexGridModel::setWindow(const images::HexViewWindow& window) {
    beginResetModel();
    window_ = window;
    endResetModel();
}

void HexGridModel::setImage(std::span<const std::uint8_t> image,
                            const images::HexViewWindow& window) {
    beginResetModel();
    image_ = image;
    window_ = window;
    endResetModel();
}

int HexGridModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children: only the invisible root, an invalid parent, has the window's rows.
    if (parent.isValid()) return 0;
    // A view of the whole 4 MiB image has 262,144 rows; the cap only guards
    // the conversion to int.
    return static_cast<int>(
        std::min<std::uint32_t>(window_.rowCount, std::numeric_limits<int>::max()));
}

int HexGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : images::kHexViewColumns;
}

QVariant HexGridModel::data(const QModelIndex& index, int role) const {
    // IndexIsValid also turns away rows beyond the current window, so the unsigned cast below gets
    // no negative row. For other roles the empty QVariant leaves the view to its defaults.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const std::string text = images::HexViewCellText(
        image_, window_, static_cast<std::uint32_t>(index.row()), index.column());
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant HexGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= images::kHexViewColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromStdString(images::HexViewHeaderText(section));
}

Qt::ItemFlags HexGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace korvel::app
