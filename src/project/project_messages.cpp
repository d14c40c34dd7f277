/*
 * Builds the operator's lines for project saves and loads, and maps a read status to its fixed
 * text.
 */
#include "project/project_messages.h"

#include "project/project_file.h"

namespace korvel::project {

std::string LoadStartedText(std::string_view path, std::string_view date) {
    std::string text = "Load Dantek Project file of \"";
    text += path;
    text += "\" at ";
    text += date;
    return text;
}

std::string CreatedText(std::string_view path) {
    return "Created Project File : " + std::string(path);
}

std::string_view StatusText(ProjectStatus status) {
    switch (status) {
    case ProjectStatus::Success:
        return kOpenSuccess;
    case ProjectStatus::NotProjectFile:
        return kNotProjectFile;
    case ProjectStatus::FileUnreadable:
    case ProjectStatus::Refused:
        return {}; // the caller names the reason
    // A tag or sum mismatch, an unknown chip and sizes beyond the images end up here, so the
    // operator sees one text for them.
    default:
        return kCorrupted;
    }
}

} // namespace korvel::project
