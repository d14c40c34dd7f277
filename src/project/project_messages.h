#pragma once
// The texts of project saves and loads, exactly as the operator sees them.

#include <string>
#include <string_view>

namespace korvel::project {

inline constexpr std::string_view kNoChipSelected = "未选择芯片型号！";
inline constexpr std::string_view kNoObjectLoaded = "未加载目标文件！";
inline constexpr std::string_view kOpenSuccess = "Project File Open Success!";
inline constexpr std::string_view kNotProjectFile = "Not Valid Dantek Project File!";
inline constexpr std::string_view kCorrupted = "Project File Data Has Been Corrupted!";

// Load Dantek Project file of "<path>" at <date>
std::string LoadStartedText(std::string_view path, std::string_view date);
// Created Project File : <path>
std::string CreatedText(std::string_view path);

// The file dialogs of the window.
inline constexpr std::string_view kSaveDialogTitle = "Save to Korvel200xx Project File";
inline constexpr std::string_view kSaveDialogFilter = "Razozire Project File(*.pmw)|*.pmw";
inline constexpr std::string_view kOpenDialogTitle = "Open Korvel200xx Project File";
inline constexpr std::string_view kOpenDialogFilter = "Razozire Project Files(*.pmw)|*.pmw";
inline constexpr std::string_view kDefaultExtension = "*.PMW";

} // namespace korvel::project
