#pragma once
// The hex grids' model: a window onto an image, no item per cell. Row 0 of a
// grid (the fixed header "  0" … "  f") is the horizontal header here, so the
// model's rows are the data rows only and an empty window is a grid cut to its
// header row. A refresh replaces the window with a model reset.

#include <QAbstractTableModel>
#include <cstdint>
#include <span>

#include "images/hex_view.h"

namespace korvel::app {

class HexGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The image must outlive the model (the application's images live for the run).
    explicit HexGridModel(std::span<const std::uint8_t> image, QObject* parent = nullptr);

    // Refills the grid with the rows of `window`; the image is read again too.
    void setWindow(const images::HexViewWindow& window);
    // Cuts the grid to its header row.
    void clear() { setWindow({}); }
    // Shows another image (the NVM grid shows option data and NVM data alike).
    void setImage(std::span<const std::uint8_t> image, const images::HexViewWindow& window);

    const images::HexViewWindow& window() const { return window_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::span<const std::uint8_t> image_;
    images::HexViewWindow window_{};
};

} // namespace korvel::app
