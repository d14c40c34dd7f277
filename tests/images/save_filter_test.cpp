/*
 * Checks that save-dialog filter index 1, 2 or 3 selects binary, Intel HEX or S-record, and that
 * 0, 4 and -1 fall back to binary.
 */
#include <gtest/gtest.h>

#include "images/image_save.h"

using korvel::images::SaveFormat;
using korvel::images::SaveFormatForFilter;

TEST(SaveDialogFilter, EntryChoosesTheFormat) {
    const std::pair<int, SaveFormat> cases[] = {
        {1, SaveFormat::Binary}, {2, SaveFormat::IntelHex}, {3, SaveFormat::SRecord},
        {0, SaveFormat::Binary}, {4, SaveFormat::Binary},   {-1, SaveFormat::Binary},
    };
    for (const auto& [index, format] : cases)
        EXPECT_EQ(SaveFormatForFilter(index), format) << index;
}
