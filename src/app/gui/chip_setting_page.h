#pragma once
// The "Chip Setting" page: on the left the chip settings, the programming
// function pages and the communication group; on the right the device panel,
// the information panel and the eight channel gauges.

#include <array>

#include "link/protocol.h"
#include "operations/commands/startup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QWidget;

namespace korvel::app {

// Pixels of the right-hand column on the page.
inline constexpr int kInfoColumnLeft = 404;
inline constexpr int kInfoColumnWidth = 392;
inline constexpr int kInfoMemoTop = 34;
inline constexpr int kGaugeHeight = 17;

struct ChipSettingPage {
    QWidget* page = nullptr;
    QLineEdit* modelField = nullptr;     // MCUNameEdit
    QTabWidget* settingsPages = nullptr; // PageControlSet
    QComboBox* portList = nullptr;       // ComboBoxCOM
    QPushButton* findDevices = nullptr;  // BitBtnFindDev
    QLabel* infoPanel = nullptr;
    QPlainTextEdit* infoMemo = nullptr;
    QMenu* infoMemoMenu = nullptr; // PopupMenu2
    std::array<QProgressBar*, link::kMaxChannels> gauges{};
};

ChipSettingPage BuildChipSettingPage(QWidget* parent);

// Places the gauges and sizes the information panel for 4 or 8 channels.
void ApplyGaugeLayout(ChipSettingPage& page, const operations::GaugeLayout& layout);

} // namespace korvel::app
