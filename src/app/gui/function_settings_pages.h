#pragma once
// The settings page control PageControlSet of the group "烧写功能配置": serial
// numbers, count limit and chip detection, signal output control.

class QTabWidget;
class QWidget;

namespace korvel::app {

QTabWidget* BuildFunctionSettingsPages(QWidget* parent);

} // namespace korvel::app
