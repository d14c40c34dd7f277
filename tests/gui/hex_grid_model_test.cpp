// The hex grids' model: a window onto an image, checked by Qt's model tester
// over a whole 128 KiB flash view, and on the grid set up as the window does.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>
#include <vector>

#include "app/gui/hex_grid_model.h"
#include "app/gui/hex_grids.h"
#include "images/hex_view.h"

namespace korvel::testing {
namespace {

using images::FlashViewWindow;

std::vector<std::uint8_t> CountingImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

TEST(HexGridModel, PassesTheModelTesterAndTellsTheViewOfEveryRefresh) {
    const auto image = CountingImage(128 * 1024);
    app::HexGridModel model(image);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A view learns of new rows only from the model's signals.
    QTableView view;
    view.setModel(&model);
    const auto rowsInView = [&view] { return view.verticalHeader()->count(); };
    EXPECT_EQ(rowsInView(), 0); // cut to the header row
    EXPECT_EQ(model.columnCount(), 18);

    model.setWindow(FlashViewWindow(0, 0x1FFFF, 0));
    EXPECT_EQ(rowsInView(), 8192);
    model.setWindow(FlashViewWindow(0, 0x1233, 0)); // a partial last row counts
    EXPECT_EQ(rowsInView(), 0x124);
    model.clear();
    EXPECT_EQ(rowsInView(), 0);
}

TEST(HexGridModel, CellsShowAddressBytesAndText) {
    std::vector<std::uint8_t> image(0x20000, 0xFF);
    const std::uint8_t row1[16] = {'H',  'e',  'l',  'l',  'o', 0x00, 0x1F, 0x20,
                                   0x7E, 0x7F, 0x80, 0xAB, '0', 'z',  ' ',  0x0A};
    std::copy(std::begin(row1), std::end(row1), image.begin() + 0x10);
    app::HexGridModel model(image);
    // A chip whose flash starts at 0x08000000: addresses differ from indices.
    model.setWindow(FlashViewWindow(0x08000000, 0x0801FFFF, 0x08000000));

    EXPECT_EQ(Cell(model, 0, 0), "0x08000000");
    EXPECT_EQ(Cell(model, 1, 0), "0x08000010");
    EXPECT_EQ(Cell(model, 8191, 0), "0x0801fff0");
    EXPECT_EQ(Cell(model, 0, 1), "ff");
    EXPECT_EQ(Cell(model, 1, 1), "48");
    EXPECT_EQ(Cell(model, 1, 12), "ab");
    EXPECT_EQ(Cell(model, 1, 16), "0a");
    EXPECT_EQ(Cell(model, 1, 17), "Hello.. ~\x7f..0z .");
    EXPECT_EQ(Cell(model, 0, 17), "................");
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::EditRole).isValid());
    EXPECT_FALSE(model.flags(model.index(1, 1)).testFlag(Qt::ItemIsEditable));

    // Another image in the same grid (the NVM grid shows NVM and option data).
    const std::vector<std::uint8_t> nvm(1024, 0x5A);
    model.setImage(nvm, images::OptionViewWindow(0x08010000));
    EXPECT_EQ(model.rowCount(), 64);
    EXPECT_EQ(Cell(model, 63, 0), "0x080103f0");
    EXPECT_EQ(Cell(model, 63, 16), "5a");
    EXPECT_EQ(Cell(model, 63, 17), "ZZZZZZZZZZZZZZZZ");
}

TEST(HexGridModel, HeaderRowAndWidthsMatchTheGridSetUp) {
    const auto image = CountingImage(0x100);
    app::HexGridModel model(image);
    QTableView* grid = app::CreateHexGrid("HexViewer", Qt::darkBlue, nullptr);
    const std::unique_ptr<QTableView> owner(grid);
    grid->setModel(&model);
    app::PrepareHexGridColumns(*grid);

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "");
    EXPECT_EQ(model.headerData(17, Qt::Horizontal).toString(), "");
    for (int c = 1; c <= 16; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(),
                  QStringLiteral("  %1").arg(c - 1, 0, 16));
        EXPECT_EQ(grid->columnWidth(c), 25);
    }
    EXPECT_EQ(grid->columnWidth(0), 70);
    EXPECT_EQ(grid->columnWidth(17), 130);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 20);
}

} // namespace
} // namespace korvel::testing
