// The program's file dialog filters in the form the Qt dialogs take.
#include <gtest/gtest.h>

#include "app/gui/file_choosers.h"
#include "images/image_load.h"
#include "images/image_save.h"

namespace korvel::testing {
namespace {

// The lists are compared whole, so an entry added, dropped, renamed or moved fails here. Patterns
// keep the case of their own filter: "*.Bin" when opening, "*.BIN" when saving.
TEST(FileChoosers, FiltersKeepTheirEntriesInOrderWithTheirOwnPatterns) {
    EXPECT_EQ(app::QtNameFilters(images::kOpenDialogFilter),
              (QStringList{"All Files (*)", "All Binary Files (*.Bin)",
                           "All Intel Hex Files (*.Hex)", "All Motorola Hex Files (*.S19)",
                           "All Hex/Binary Files (*.Hex *.S1* *.Bin)"}));
    // This filter has three entries, so the size check below holds SaveFormat::SRecord to the
    // value 3, the place of the last entry counted from 1.
    EXPECT_EQ(app::QtNameFilters(images::kSaveDialogFilter),
              (QStringList{"All Binary Files (*.BIN)", "Intel Hex Files (*.HEX)",
                           "Motorola S-record Files (*.S19)"}));
    // The numbering the save format relies on.
    EXPECT_EQ(app::QtNameFilters(images::kSaveDialogFilter).size(),
              static_cast<int>(images::SaveFormat::SRecord));
}

TEST(FileChoosers, DefaultSuffixComesFromTheDefaultExtension) {
    EXPECT_EQ(app::DefaultSuffix("*.BIN"), "BIN");
    EXPECT_EQ(app::DefaultSuffix("*.bin"), "bin");
    // A wildcard names no extension, so the suffix is empty, as for empty input.
    EXPECT_EQ(app::DefaultSuffix("*.*"), "");
    EXPECT_EQ(app::DefaultSuffix(""), "");
}

} // namespace
} // namespace korvel::testing
