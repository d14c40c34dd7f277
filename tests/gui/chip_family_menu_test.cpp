// The "Chip family" menu: another family's chips without a restart.
#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "chips/chip_catalogue.h"
#include "image_flow_fixture.h"

namespace korvel::testing {
namespace {

QStringList ModelsOf(chips::ChipFamily family) {
    QStringList names;
    for (const std::string_view name : chips::ModelNames(family))
        names << Q(name);
    return names;
}

TEST_F(ImageFlowTest, TheChipFamilyMenuListsAnotherFamilysChipsWithoutARestart) {
    QStringList listed;
    bool confirm = false;
    window->setDialogRunner([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("ListBoxCP");
        listed.clear();
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        if (!confirm) return static_cast<int>(QDialog::Rejected);
        list->setCurrentRow(1);
        dialog.findChild<QAbstractButton*>("BitBtnOK")->click();
        return dialog.result();
    });
    ASSERT_EQ(window->state().chip.family, chips::ChipFamily::CPT) << "the default family";

    // No chip yet: closing the list still leaves the family chosen, and the
    // chip button lists it from then on.
    Find<QAction>("ChipFamilyFG")->trigger();
    EXPECT_EQ(listed, ModelsOf(chips::ChipFamily::FG));
    EXPECT_EQ(window->state().chip.family, chips::ChipFamily::FG);
    EXPECT_EQ(window->windowTitle(), "Korvel200FG Programmer Wizard") << "the caption names it";
    EXPECT_FALSE(window->state().chip.chipSelected);
    Find<QAbstractButton>("DevButton")->click();
    EXPECT_EQ(listed, ModelsOf(chips::ChipFamily::FG));

    // Confirmed: the model is chosen as with the chip button.
    confirm = true;
    Find<QAction>("ChipFamilyLKS")->trigger();
    EXPECT_EQ(listed, ModelsOf(chips::ChipFamily::LKS));
    EXPECT_TRUE(window->state().chip.chipSelected);
    EXPECT_EQ(window->state().chip.family, chips::ChipFamily::LKS);
    EXPECT_EQ(window->windowTitle(), "Korvel200LKS Programmer Wizard");
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), ModelsOf(chips::ChipFamily::LKS)[1]);
    EXPECT_EQ(LinesEndingWith("\" has been selected!"), 1);

    // A chip chosen and the list closed: the chip and its family stay.
    confirm = false;
    Find<QAction>("ChipFamilySC")->trigger();
    EXPECT_EQ(listed, ModelsOf(chips::ChipFamily::SC));
    EXPECT_EQ(window->state().chip.family, chips::ChipFamily::LKS);
    EXPECT_EQ(window->windowTitle(), "Korvel200LKS Programmer Wizard");

    // The menu shows the chip's family checked.
    auto* menu = Find<QMenu>("ChipFamily1");
    emit menu->aboutToShow();
    EXPECT_TRUE(Find<QAction>("ChipFamilyLKS")->isChecked());
    EXPECT_FALSE(Find<QAction>("ChipFamilySC")->isChecked());
}

} // namespace
} // namespace korvel::testing
