/*
 * Joins reports so that several steps can answer with one: lines add up in order, while a box,
 * panel or view set in the later report replaces the earlier one and an unset one leaves it alone.
 */
#include "images/image_report.h"

#include "images/image_messages.h"

namespace korvel::images {

void ImageReport::separator() {
    lines.push_back({true, std::string(kSeparator)});
}

void ImageReport::append(ImageReport&& other) {
    for (ReportLine& l : other.lines)
        lines.push_back(std::move(l));
    if (other.messageBox) messageBox = std::move(other.messageBox);
    for (std::size_t i = 0; i < statusPanels.size(); ++i)
        if (other.statusPanels[i]) statusPanels[i] = std::move(other.statusPanels[i]);
    if (other.productName) productName = std::move(other.productName);
    if (other.flashView) flashView = other.flashView;
    if (other.nvmView) nvmView = std::move(other.nvmView);
    if (other.optionArea) optionArea = other.optionArea;
}

} // namespace korvel::images
