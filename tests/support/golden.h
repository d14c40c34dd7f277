#pragma once
// Golden files: formats that other programs (and older versions of this
// one) read are compared byte for byte with a file kept in
// tests/data/golden. A deliberate change of a format rewrites the file with
// KORVEL_UPDATE_GOLDEN=1 set, and the diff shows in review.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvel::testing {

inline std::filesystem::path GoldenPath(const std::string& name) {
    return std::filesystem::path(KORVEL_TEST_DATA_DIR) / "golden" / name;
}

inline std::string ReadGolden(const std::string& name) {
    std::ifstream in(GoldenPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void ExpectGolden(const std::string& name, const std::string& actual) {
    if (std::getenv("KORVEL_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(GoldenPath(name), std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(GoldenPath(name))) << GoldenPath(name);
    EXPECT_EQ(actual, ReadGolden(name)) << "differs from " << GoldenPath(name);
}

} // namespace korvel::testing
