#pragma once
// The tool bar and the main menu of the main window, built from tables. The
// buttons and actions carry the control names as objectName; the window finds
// them by name to connect their handlers.

class QFrame;
class QMenuBar;
class QWidget;

namespace korvel::app {

inline constexpr int kToolBarHeight = 41;

// PanelBtns with its flat buttons, left to right.
QFrame* BuildToolBar(QWidget* parent);

// The menus "&File", "&Command", "Chip &family" (items "ChipFamilyLKS" ...,
// their data the family), "&Help" and the two items of the bar itself.
void BuildMainMenu(QMenuBar& bar);

} // namespace korvel::app
