// Whether the program is installed, and where its firmware file is found.

#include "operations/logs/install_layout.h"

#include <gtest/gtest.h>

#include <set>

#include "logging/log_test_support.h"

namespace korvel::operations {
namespace {

using testing::LogTempDir;

TEST(InstallLayout, InstalledIsPrefixBinBesidePrefixShare) {
    LogTempDir root;
    for (const char* folder : {"usr/bin", "usr/share", "build/bin", "opt/k/bin", "opt/k/tools"})
        std::filesystem::create_directories(root / folder);
    const std::string usr = (root / "usr").string();

    struct Case {
        std::string programDirectory;
        InstallLayout layout;
    };
    for (const Case& k : {
             Case{usr + "/bin", {true, usr + "/share/korvel-qmt/"}},
             Case{usr + "/bin/", {true, usr + "/share/korvel-qmt/"}},
             Case{usr + "/bin/../bin", {true, usr + "/share/korvel-qmt/"}},
             // A build folder, a prefix without share, a folder not named bin.
             Case{(root / "build/bin").string(), {}},
             Case{(root / "opt/k/bin").string(), {}},
             Case{usr + "/share", {}},
             Case{"", {}},
         })
        EXPECT_EQ(InstallLayoutOf(k.programDirectory), k.layout) << k.programDirectory;
}

TEST(InstallLayout, FirmwareFromTheCurrentFolderFirstThenTheInstalledCopy) {
    const InstallLayout installed{true, "/usr/share/korvel-qmt/"};
    struct Case {
        InstallLayout layout;
        std::set<std::string> files;
        std::string path;
    };
    for (const Case& k : {
             Case{installed,
                  {"KorvelQMT.FWR", "/usr/share/korvel-qmt/KorvelQMT.FWR"},
                  "KorvelQMT.FWR"},
             Case{installed,
                  {"/usr/share/korvel-qmt/KorvelQMT.FWR"},
                  "/usr/share/korvel-qmt/KorvelQMT.FWR"},
             // Neither: the usual name, reported missing as before.
             Case{installed, {}, "KorvelQMT.FWR"},
             // A program not installed looks nowhere else.
             Case{{}, {"/usr/share/korvel-qmt/KorvelQMT.FWR"}, "KorvelQMT.FWR"},
         }) {
        const auto exists = [&k](const std::string& path) { return k.files.contains(path); };
        EXPECT_EQ(FirmwareFilePath(k.layout, exists), k.path) << k.files.size();
    }
}

} // namespace
} // namespace korvel::operations
