#pragma once
// The operator surface of the command line: panel lines go to stdout as they
// are appended, message boxes to stderr, the on-line counter as a line when it
// changes; gauges and the other panels are not shown.

#include "app/cli/cli_command.h"
#include "operations/engine/operator_surface.h"

namespace korvel::app::cli {

class CliSurface : public operations::OperatorSurface {
public:
    explicit CliSurface(CliIo& io) : io_(io) {}

    void lineAppended(const std::string& line) override;
    void linesCleared() override {}
    void gaugeChanged(int, const operations::GaugeState&) override {}
    void statusPanelChanged(int panel, const std::string& text) override;
    void infoPanelChanged(const std::string& text) override;
    void portListChanged(const std::vector<std::string>&, const std::string&) override {}
    void messageBox(const std::string& text) override; // nobody to press OK: print and go on
    // Nobody to ask: the box's text goes out as a line with the safe answer.
    operations::BoxButton question(const std::string& text,
                                   std::span<const operations::BoxButton> buttons,
                                   operations::BoxButton safeAnswer) override;
    void beep() override {}
    // The lines already tell what a view would show.
    void flashViewChanged(const images::HexViewWindow&) override {}
    void nvmViewChanged(const images::NvmViewUpdate&) override {}
    void productNameChanged(const std::string&) override {}

    // The info panel changes whenever a unit's identity is accepted or
    // rejected: a count of the changes tells that a channel has answered.
    long infoPanelChanges() const { return infoPanelChanges_; }

private:
    CliIo& io_;
    long infoPanelChanges_ = 0;
};

} // namespace korvel::app::cli
