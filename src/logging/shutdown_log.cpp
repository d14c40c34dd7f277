/*
 * Turns the configuration and the clock into a LogFilePlan that says which file to write and how;
 * nothing is written here. A plan keeps folder, subfolder and name apart, so MovedTo can swap the
 * folder alone and path() joins them at the end.
 */
#include "logging/shutdown_log.h"

namespace korvel::logging {

std::string LogFilePlan::path() const {
    return JoinPath(subfolder.empty() ? folder : JoinPath(folder, subfolder), fileName);
}

LogFilePlan LogFilePlan::MovedTo(std::string_view otherFolder) const {
    LogFilePlan moved = *this;
    moved.folder = otherFolder;
    return moved;
}

LogFilePlan PlanShutdownLog(const LogConfig& config, std::size_t lineCount, const LogTime& time,
                            std::string_view logFolder) {
    LogFilePlan plan;
    if (config.creationMode != kCustomerCreation) {
        // A count equal to kSystemLogMinimumLines still yields the untouched plan; one line more
        // is needed for a file.
        if (lineCount <= kSystemLogMinimumLines) return plan;
        plan.action = LogFilePlan::Action::Replace;
        plan.folder = logFolder;
        plan.subfolder = kSystemLogFolder;
        plan.fileName = SystemLogFileName(time);
    } else {
        if (config.customerFile.empty()) return plan;
        const std::string_view name = FileNamePart(config.customerFile);
        // The folder keeps its trailing separator: "D:\logs\a.log" has 13 characters, the name 5,
        // so the first 8, "D:\logs\", remain. JoinPath does not double it, and a bare name leaves
        // the folder empty.
        plan.folder = config.customerFile.substr(0, config.customerFile.size() - name.size());
        plan.fileName = name;
        if (config.customerMode == kCustomerAppend) {
            plan.action = LogFilePlan::Action::Append;
            plan.newFileHeader = std::string(kAppendHeader) + std::string(kLogLineEnd);
        } else {
            plan.action = LogFilePlan::Action::Replace;
        }
    }
    return plan;
}

LogFilePlan PlanSnapshot(const LogTime& time, std::string_view logFolder) {
    LogFilePlan plan;
    plan.action = LogFilePlan::Action::Replace;
    plan.folder = logFolder;
    plan.fileName = SnapshotFileName(time);
    return plan;
}

} // namespace korvel::logging
