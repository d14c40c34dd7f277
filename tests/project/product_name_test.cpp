// One product name in the texts the program writes about its files: the
// project file's dialogs, filters and lines, and the log file's header.
#include <gtest/gtest.h>

#include <string>

#include "logging/product_name.h"
#include "logging/shutdown_log.h"
#include "project/project_messages.h"

using namespace korvel;

TEST(ProductName, EveryTextNamesTheOneProduct) {
    const std::string texts[] = {
        std::string(project::kNotProjectFile),   std::string(project::kSaveDialogTitle),
        std::string(project::kSaveDialogFilter), std::string(project::kOpenDialogTitle),
        std::string(project::kOpenDialogFilter), project::LoadStartedText("job.pmw", "2026-12-15"),
        std::string(logging::kAppendHeader),
    };
    for (const std::string& text : texts) {
        EXPECT_NE(text.find(logging::kProductName), std::string::npos) << text;
        for (const char* other : {"Dantek", "Razozire", "Korvel200xx", "Korvel200CPT"})
            EXPECT_EQ(text.find(other), std::string::npos) << text;
    }
}
