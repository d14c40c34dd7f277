#pragma once
// The log configuration: the controls of the "Config Log File." dialog as a
// plain form, the handlers their clicks run, and the configuration file
// "ZorOraV.cfg" read from and written to text.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::logging {

inline constexpr std::string_view kLogConfigFileName = "ZorOraV.cfg";
inline constexpr std::string_view kDefaultCustomerFile = "QMTx2021.log";

// The dialog's texts.
inline constexpr std::string_view kLogConfigCaption = "Config Log File.";
inline constexpr std::string_view kCheckBoxLogText = "生成Logog文件";
inline constexpr std::string_view kRadioGrpCreatText = "Log文件生成方式";
inline constexpr std::string_view kRadioGrpCreatItems[] = {"系统自动生成Logo文件",
                                                           "客户指定Log文件"};
inline constexpr std::string_view kRadioGrpModText = "客户Log文件配置";
inline constexpr std::string_view kRadioGrpModItems[] = {"生成新的文件", "覆盖原文件",
                                                         "追加到原文件尾部"};
inline constexpr std::string_view kEditLogNameLabel = "指定Log文件名：       ";
inline constexpr std::string_view kSpeedButtonOPText = "浏览";
inline constexpr std::string_view kBrowseDefaultSuffix = "*.log";
inline constexpr std::string_view kBrowseFilter = "All Log Files(*.Log,*.Txt)|*.log;*.Txt";
inline constexpr std::string_view kEmptyLogNameMessage = "请输入有效的Log文件名称！";
inline constexpr std::string_view kConfigMenuItem = "Config Log File";

// Items of RadioGrpCreat.
inline constexpr int kSystemCreation = 0;   // the system names the file
inline constexpr int kCustomerCreation = 1; // the operator names it
// Items of RadioGrpMod.
inline constexpr int kCustomerNew = 0;
inline constexpr int kCustomerOverwrite = 1;
inline constexpr int kCustomerAppend = 2;

struct LogConfig {
    bool logEnabled = true;                         // CheckBoxLog
    int creationMode = kSystemCreation;             // RadioGrpCreat
    int customerMode = kCustomerNew;                // RadioGrpMod
    std::string customerFile{kDefaultCustomerFile}; // EditLogName, as typed
    bool operator==(const LogConfig&) const = default;
};

// The dialog's controls: the configuration and which controls are enabled.
struct LogConfigForm {
    LogConfig config;
    bool radioGrpCreatEnabled = true;
    bool radioGrpModEnabled = false;
    bool speedButtonOPEnabled = false;
    bool editLogNameEnabled = false;
    bool operator==(const LogConfigForm&) const = default;
};

// A click on CheckBoxLog that leaves it `checked`: the other four controls
// follow the new state together.
void CheckBoxLogClick(LogConfigForm& form, bool checked);
// A click on item `item` of RadioGrpCreat: the customer controls follow the
// item, and RadioGrpMod goes back to item 0 either way.
void RadioGrpCreatClick(LogConfigForm& form, int item);

// Reads the configuration file's text into the design defaults, setting the
// controls as the operator would: only a change of value runs a control's
// handler, so a "Customer" line resets the customer mode and a later
// "CusDef…" line sets it again. A text that does not begin with the line
// "[ConfigLog]" leaves the defaults. Lines end in CR LF (LF or CR alone are
// taken too) and are compared exactly.
LogConfigForm ReadLogConfig(std::string_view text);

// The configuration file's whole text, lines ending in CR LF.
std::string WriteLogConfig(const LogConfig& config);

// The check of the dialog's "OK" button: the message to show (focus on
// EditLogName) when a customer file is asked for but its name is empty.
std::optional<std::string_view> CheckLogConfig(const LogConfig& config);

} // namespace korvel::logging
