// The configuration file "ZorOraV.cfg": what each text leaves in the dialog's
// controls, and the text written back.

#include "logging/log_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel::logging {
namespace {

// Applies one change to a default form, so a case names just the controls that differ from what an
// empty file leaves.
LogConfigForm Form(const std::function<void(LogConfigForm&)>& change) {
    LogConfigForm form;
    change(form);
    return form;
}

// The controls after RadioGrpCreat item 1 was clicked.
void CustomerControls(LogConfigForm& f) {
    // customerMode and customerFile keep their defaults here; a case that expects other values
    // sets them after this call.
    f.config.creationMode = kCustomerCreation;
    f.radioGrpModEnabled = f.speedButtonOPEnabled = f.editLogNameEnabled = true;
}

TEST(LogConfigRead, EachTextLeavesTheControlsAsTheOperatorWould) {
    struct Case {
        const char* name;
        std::string text;
        LogConfigForm expected;
    };
    // Also the expected result for a foreign first line: unless that line is exactly
    // "[ConfigLog]", nothing behind it is applied.
    const LogConfigForm defaults;
    const std::vector<Case> cases = {
        {"empty file", "", defaults},
        {"foreign first line", "[configlog]\r\nDnLog\r\nCustomer\r\n[EndCfg]\r\n", defaults},
        {"first line with a trailing space", "[ConfigLog] \r\nDnLog\r\n", defaults},
        {"DnLog disables the other four controls", "[ConfigLog]\r\nDnLog\r\n[EndCfg]\r\n",
         Form([](LogConfigForm& f) {
             // Of the four controls only RadioGrpCreat shows a difference, since the other three
             // are already disabled in system mode, the default.
             f.config.logEnabled = false;
             f.radioGrpCreatEnabled = false;
         })},
        {"DnLog then EnLog enables all four, whatever the mode",
         "[ConfigLog]\r\nDnLog\r\nEnLog\r\n[EndCfg]\r\n", Form([](LogConfigForm& f) {
             // The configuration is back at its defaults, with system mode still set, yet the
             // three customer controls end up enabled. The result depends on the lines passed
             // through and not just on the final settings, which is why the form is compared and
             // not only its config.
             f.radioGrpModEnabled = f.speedButtonOPEnabled = f.editLogNameEnabled = true;
         })},
        {"customer file appended to",
         "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=D:\\logs\\line3.log\r\n"
         "[EndCfg]\r\n",
         Form([](LogConfigForm& f) {
             // Lines act in file order. Customer switches the mode first and CusDef2 then selects
             // appending; the other way round the switch would reset it, as the next case shows.
             CustomerControls(f);
             f.config.customerMode = kCustomerAppend;
             f.config.customerFile = "D:\\logs\\line3.log";
         })},
        {"CusDef2 before Customer is reset by it",
         "[ConfigLog]\r\nCusDef2\r\nCustomer\r\n[EndCfg]\r\n", Form(CustomerControls)},
        {"a second Customer changes nothing, so no reset",
         "[ConfigLog]\r\nCustomer\r\nCusDef1\r\nCustomer\r\n[EndCfg]\r\n",
         Form([](LogConfigForm& f) {
             // Only a change of mode resets customerMode. The second Customer finds its mode
             // already set, so the choice made by CusDef1 stays.
             CustomerControls(f);
             f.config.customerMode = kCustomerOverwrite;
         })},
        {"System after a customer mode resets it and disables the customer controls",
         "[ConfigLog]\r\nCustomer\r\nCusDef2\r\nSystem\r\n[EndCfg]\r\n", defaults},
        {"CusDef in system mode is kept", "[ConfigLog]\r\nCusDef1\r\n[EndCfg]\r\n",
         Form([](LogConfigForm& f) { f.config.customerMode = kCustomerOverwrite; })},
        {"empty SpcFile=", "[ConfigLog]\r\nCustomer\r\nSpcFile=\r\n[EndCfg]\r\n",
         Form([](LogConfigForm& f) {
             CustomerControls(f);
             // The empty name is stored as it is; refusing it is left to CheckLogConfig.
             f.config.customerFile = "";
         })},
        {"SpcFile= keeps the rest exactly", "[ConfigLog]\r\nSpcFile= a=b.log \r\n",
         Form([](LogConfigForm& f) { f.config.customerFile = " a=b.log "; })},
        {"lines after [EndCfg] are not read", "[ConfigLog]\r\n[EndCfg]\r\nDnLog\r\n", defaults},
        {"unknown, differently cased or padded lines are skipped",
         "[ConfigLog]\r\ndnlog\r\nDnLog \r\ncustomer\r\nCusDef3\r\nspcfile=x\r\n[EndCfg]\r\n",
         defaults},
        {"no [EndCfg]: read to the end, last line unterminated", "[ConfigLog]\r\nDnLog",
         Form([](LogConfigForm& f) {
             f.config.logEnabled = false;
             f.radioGrpCreatEnabled = false;
         })},
        {"LF line ends", "[ConfigLog]\nCustomer\nCusDef1\nSpcFile=a.log\n[EndCfg]\n",
         Form([](LogConfigForm& f) {
             CustomerControls(f);
             f.config.customerMode = kCustomerOverwrite;
             f.config.customerFile = "a.log";
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLogConfig(c.text), c.expected);
    }
}

TEST(LogConfigWrite, WritesTheLayoutOfEachModeAndReadsBack) {
    LogConfig system;
    // System mode writes neither a CusDef line nor SpcFile=. Customer settings held by such a
    // configuration are therefore not in the file, and the round trip below works for system mode
    // because they are at their defaults.
    EXPECT_EQ(WriteLogConfig(system), "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n");

    LogConfig customer;
    customer.creationMode = kCustomerCreation;
    customer.customerMode = kCustomerAppend;
    customer.customerFile = "D:\\logs\\line3.log";
    // Customer has to come before CusDef2: the reader resets customerMode when the mode changes,
    // so in the other order the append setting would be lost on reading back.
    EXPECT_EQ(WriteLogConfig(customer), "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\n"
                                        "SpcFile=D:\\logs\\line3.log\r\n[EndCfg]\r\n");

    LogConfig disabledCustomer = customer;
    // Switching logging off must not drop the customer settings: mode and name still have to be
    // written, so that they are there when logging is enabled again. The name also carries
    // non-ASCII bytes through both directions.
    disabledCustomer.logEnabled = false;
    disabledCustomer.customerMode = kCustomerOverwrite;
    disabledCustomer.customerFile = "日志/线3.log";
    LogConfig emptyName = customer;
    emptyName.customerFile.clear();
    LogConfig systemDisabled;
    systemDisabled.logEnabled = false;
    // Only the config part is compared, since the file holds settings and not which controls are
    // enabled.
    for (const LogConfig& config : {system, customer, disabledCustomer, emptyName, systemDisabled})
        EXPECT_EQ(ReadLogConfig(WriteLogConfig(config)).config, config) << WriteLogConfig(config);
}

TEST(LogConfigOk, AsksForANameOnlyWhenTheCustomerFileIsEmpty) {
    LogConfig config;
    config.customerFile.clear();
    EXPECT_FALSE(CheckLogConfig(config)); // system mode needs no name
    config.creationMode = kCustomerCreation;
    // The result is the message for the operator, asking for a valid log file name; an empty
    // result means there is no objection to the settings.
    EXPECT_EQ(CheckLogConfig(config), "请输入有效的Log文件名称！");
    config.customerFile = "a.log";
    EXPECT_FALSE(CheckLogConfig(config));
}

} // namespace
} // namespace korvel::logging
