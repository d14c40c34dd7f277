/*
 * Fills a menu bar from constant tables, turning each row into a QAction or a separator. Nothing
 * is connected here: an action is known to the rest of the window by its object name, the way
 * SetUpLogging finds ConfigLogFile1, so the bar has to be built before such lookups run. A name
 * changed in a table must change in the lookup too. The chip families come from the catalogue
 * instead of a table and carry their family value as action data.
 */
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/gui/main_window_bars.h"
#include "app/gui/qt_text.h"
#include "chips/chip_catalogue.h"

namespace korvel::app {

namespace {

// An entry with an empty name is a separator.
struct MenuItemRow {
    const char* name;
    const char* caption;
    QKeyCombination shortcut;
};

// A default QKeyCombination holds Qt::Key_unknown, which MakeAction takes as "no shortcut".
constexpr QKeyCombination kNone{};
constexpr MenuItemRow kSeparator{"", "", kNone};

constexpr MenuItemRow kFileMenu[] = {
    {"Execute1", "&Load Object File", Qt::Key_F3},
    {"LoadNVMDataFile1", "Load NVM Data File", kNone},
    {"SaveFile1", "&Save Memory to File", Qt::Key_F2},
    {"SaveNVMDatatoFile1", "Save NVM Data to File", kNone},
    kSeparator,
    {"SavetoProjectFile1", "Save to Project File", Qt::CTRL | Qt::Key_F2},
    {"LoadFromProjectFile1", "Load From Project File", Qt::CTRL | Qt::Key_F3},
    kSeparator,
    {"ConfigLogFile1", "Config Log File", kNone},
    {"ShiftReport1", "Shift Report...", kNone},
    kSeparator,
    {"Exit1", "E&xit", Qt::CTRL | Qt::Key_X},
};

constexpr MenuItemRow kCommandMenu[] = {
    {"Download1", "&Download", Qt::Key_F4},
    kSeparator,
    {"AutoProgram1", "&Auto Program", Qt::Key_F5},
    kSeparator,
    {"BlankCheck1", "&Blank Check", Qt::Key_F7},
    {"EraseChip1", "&Erase Chip", Qt::Key_F8},
    {"Programming1", "&Programming", Qt::Key_F9},
    {"VeriufyDownload1", "&Verification", Qt::Key_F10},
    kSeparator,
    {"ReadOptionByte1", "Read NVM Data", Qt::CTRL | Qt::Key_O},
    {"WriteOptionByte1", "Write NVM Byte", Qt::Key_F11},
    kSeparator,
    {"ReadMG32xxChipID1", "&Read Chip ID", Qt::CTRL | Qt::Key_I},
    {"ReadChipMemory1", "Read Chip Memory", Qt::Key_F12},
    kSeparator,
    {"DoFirmwareUpgrade1", "Do Firmware Upgrade", kNone},
};

constexpr MenuItemRow kHelpMenu[] = {
    {"About1", "About", Qt::Key_F1},
};

// The parent owns the action; an ampersand in the caption marks the mnemonic letter.
QAction* MakeAction(const MenuItemRow& item, QObject* parent) {
    auto* action = new QAction(QString::fromUtf8(item.caption), parent);
    action->setObjectName(item.name);
    if (item.shortcut != kNone) action->setShortcut(QKeySequence(item.shortcut));
    return action;
}

// N is deduced from the array, so a table can grow or shrink without a count or an end marker.
template <std::size_t N>
void AddMenu(QMenuBar& bar, const char* name, const char* caption, const MenuItemRow (&items)[N]) {
    QMenu* menu = bar.addMenu(QString::fromUtf8(caption));
    menu->setObjectName(name);
    for (const MenuItemRow& item : items) {
        if (*item.name == '\0') {
            menu->addSeparator();
        } else {
            menu->addAction(MakeAction(item, menu));
        }
    }
}

} // namespace

// The order of the calls is the order on the bar.
void BuildMainMenu(QMenuBar& bar) {
    bar.setObjectName("MainMenu1");
    AddMenu(bar, "File1", "&File", kFileMenu);
    AddMenu(bar, "Command1", "&Command", kCommandMenu);
    // One exclusive item a family; the window keeps the check on the chip's.
    QMenu* families = bar.addMenu("Chip &family");
    families->setObjectName("ChipFamily1");
    // A QActionGroup is exclusive by default: checking one family unchecks the one before.
    auto* group = new QActionGroup(families);
    for (const chips::FamilyInfo& info : chips::Families()) {
        QAction* item =
            families->addAction(FromView(info.member) + " (" + FromView(info.vendorCaption) + ")");
        item->setObjectName("ChipFamily" + FromView(info.member));
        item->setCheckable(true);
        // Stored as int, so a reader of data() has to cast it back to the family type.
        item->setData(static_cast<int>(info.family));
        group->addAction(item);
    }
    // Added to the bar itself, this action and the next run on a click without opening a menu.
    bar.addAction(MakeAction({"StartOfflineProgrm1", "Start Off-line Progrm", kNone}, &bar));
    bar.addAction(MakeAction({"ReadAddress1", "Read Address", kNone}, &bar));
    AddMenu(bar, "Help1", "&Help", kHelpMenu);
}

} // namespace korvel::app
