#include "app/cli/cli_surface.h"

#include "operations/engine/operator_texts.h"

namespace korvel::app::cli {

void CliSurface::lineAppended(const std::string& line) {
    // Flushed at once: scripts follow the progress line by line.
    io_.out << line << std::endl;
}

void CliSurface::statusPanelChanged(int panel, const std::string& text) {
    // The count of good chips is what a production script tallies.
    if (panel == operations::kOnlineCounterPanelIndex) io_.out << text << std::endl;
}

void CliSurface::infoPanelChanged(const std::string&) {
    ++infoPanelChanges_;
}

void CliSurface::messageBox(const std::string& text) {
    io_.err << text << std::endl;
}

operations::BoxButton CliSurface::question(const std::string& text,
                                           std::span<const operations::BoxButton>,
                                           operations::BoxButton safeAnswer) {
    io_.out << text << " [" << operations::ButtonName(safeAnswer) << "]" << std::endl;
    return safeAnswer;
}

} // namespace korvel::app::cli
