// Feeds arbitrary text to the reader of "ZorOraV.cfg": it must never fail,
// must leave values the dialog can show, and what it read must read back the
// same from the text the writer makes of it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logging/log_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvel::logging;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LogConfigForm form = ReadLogConfig(text);
    const LogConfig& config = form.config;
    if (config.creationMode != kSystemCreation && config.creationMode != kCustomerCreation)
        std::abort();
    if (config.customerMode < kCustomerNew || config.customerMode > kCustomerAppend) std::abort();
    if (config.customerFile.find_first_of("\r\n") != std::string::npos) std::abort();

    // The system mode's file leaves out the customer lines; all else comes back.
    const LogConfig again = ReadLogConfig(WriteLogConfig(config)).config;
    if (again.logEnabled != config.logEnabled || again.creationMode != config.creationMode)
        std::abort();
    if (config.creationMode == kCustomerCreation && again != config) std::abort();
    return 0;
}
