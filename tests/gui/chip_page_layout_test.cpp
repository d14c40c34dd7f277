// The "Chip Setting" page as drawn: its choices and buttons each have a place
// of their own, with room for their whole caption.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>

#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

using ChipPageLayoutTest = MainWindowTest;

// The visible buttons of the page in page coordinates, named.
std::vector<std::pair<QString, QRect>> ButtonPlaces(QWidget& page) {
    std::vector<std::pair<QString, QRect>> places;
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&page)) continue;
        const bool onChipGroup = button->parentWidget()->objectName() == "GroupBoxChip";
        if (!onChipGroup && qobject_cast<QRadioButton*>(button) == nullptr) continue;
        places.emplace_back(button->objectName(),
                            QRect(button->mapTo(&page, QPoint(0, 0)), button->size()));
    }
    return places;
}

TEST_F(ChipPageLayoutTest, NoTwoButtonsOverlapAndEachShowsItsWholeCaption) {
    StartQuietly();
    QWidget* page = Find<QWidget>("ChipSett");
    QTest::qWait(0);
    const auto places = ButtonPlaces(*page);
    // Neither group squeezed below what its controls need.
    for (const char* group : {"GroupBoxChip", "GroupBoxComm"}) {
        auto* box = page->findChild<QWidget*>(group);
        ASSERT_NE(box, nullptr) << group;
        EXPECT_GE(box->height(), box->minimumSizeHint().height()) << group;
        EXPECT_LE(box->geometry().bottom(), page->height()) << group;
    }
    for (const char* name : {"RadioGpVoltItem0", "RadioGpVoltItem1", "RadioGroupBitFItem0",
                             "RadioGroupBitFItem1", "ChkBoxUID", "ChkBoxBlkEr"}) {
        EXPECT_TRUE(std::any_of(places.begin(), places.end(),
                                [name](const auto& p) { return p.first == name; }))
            << name << " is on the page";
    }
    for (std::size_t i = 0; i < places.size(); ++i)
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(places[i].second.intersects(places[j].second))
                << places[i].first.toStdString() << " overlaps " << places[j].first.toStdString();
    for (QRadioButton* radio : page->findChildren<QRadioButton*>()) {
        if (!radio->isVisibleTo(page)) continue;
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->objectName().toStdString();
        EXPECT_GE(radio->height(), radio->minimumSizeHint().height())
            << radio->objectName().toStdString();
        // Inside its group's frame, under the title.
        const QRect group = radio->parentWidget()->contentsRect();
        EXPECT_TRUE(group.contains(radio->geometry())) << radio->objectName().toStdString();
    }
}

} // namespace
} // namespace korvel::testing
