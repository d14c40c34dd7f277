#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_options.h"

using namespace korvel::sim;

namespace {

ParseOutcome Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

} // namespace

TEST(SimOptions, Accepted) {
    auto r = Parse({"--units", "3", "--dir", "/tmp/u", "--pace", "--silent", "2", "--noise", "3",
                    "--noise", "1", "--foreign", "2", "--version", "V1.05", "--version", "3=V0.9",
                    "--identity", "2=Korvel200QMT A=B"});
    ASSERT_TRUE(r.ok()) << r.error;
    const SimOptions& o = r.options;
    EXPECT_EQ(o.units, 3);
    EXPECT_EQ(o.dir, "/tmp/u");
    EXPECT_TRUE(o.pace);
    EXPECT_EQ(o.silent, (std::set<int>{2}));
    EXPECT_EQ(o.noise, (std::set<int>{1, 3}));
    EXPECT_EQ(o.version, "V1.05");
    EXPECT_EQ(o.unitVersion.at(3), "V0.9");
    EXPECT_EQ(o.unitIdentity.at(2), "Korvel200QMT A=B") << "only the first '=' splits";

    const auto units = BuildUnitConfigs(o);
    ASSERT_EQ(units.size(), 3U);
    EXPECT_EQ(units[0].identityText, "Korvel200QMT Gang Programmer V1.05, SN 00001");
    EXPECT_TRUE(units[0].noise);
    EXPECT_FALSE(units[0].silent);
    EXPECT_EQ(units[1].identityText, "Korval200QMT Gang Programmer V1.05, SN 00002");
    EXPECT_TRUE(units[1].silent);
    EXPECT_EQ(units[2].identityText, "Korvel200QMT Gang Programmer V0.9, SN 00003");
    EXPECT_NE(units[0].noiseSeed, units[2].noiseSeed);
}

TEST(SimOptions, DefaultsAndHelp) {
    auto r = Parse({"--dir", "d"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.units, 1);
    EXPECT_FALSE(r.options.pace);
    ASSERT_EQ(BuildUnitConfigs(r.options).size(), 1U);

    for (std::string_view h : {"--help", "-h"}) {
        auto help = Parse({"--bogus", std::string_view(h)});
        EXPECT_TRUE(help.ok());
        EXPECT_TRUE(help.options.help);
    }
    EXPECT_NE(UsageText().find("--units N"), std::string_view::npos);
}

TEST(SimOptions, Rejected) {
    struct Case {
        std::vector<std::string_view> args;
        std::string_view errorHas;
    };
    const std::string longIdentity(1025, 'K');
    const std::vector<Case> cases = {
        {{"--dir", "d", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--dir", "d", "stray"}, "unexpected argument 'stray'"},
        {{"--units", "2"}, "--dir is required"},
        {{"--dir", "d", "--units"}, "--units needs a value"},
        {{"--dir", "d", "--units", "0"}, "1 to 8"},
        {{"--dir", "d", "--units", "9"}, "1 to 8"},
        {{"--dir", "d", "--units", "2x"}, "1 to 8"},
        {{"--dir", ""}, "--dir needs a folder"},
        {{"--dir", "d", "--silent", "x"}, "--silent needs a unit number"},
        {{"--dir", "d", "--units", "2", "--noise", "3"}, "--noise names unit 3"},
        {{"--foreign", "2", "--dir", "d"}, "--foreign names unit 2"},
        {{"--dir", "d", "--silent", "0"}, "names unit 0"},
        {{"--dir", "d", "--version", "3=V1", "--units", "2"}, "--version names unit 3"},
        {{"--dir", "d", "--version", ""}, "non-empty"},
        {{"--dir", "d", "--version", "V1.0 beta"}, "space or a comma"},
        {{"--dir", "d", "--version", "1=V1,0"}, "space or a comma"},
        {{"--dir", "d", "--identity", longIdentity}, "longer than"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (auto a : c.args)
            joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const auto r = Parse(c.args);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
    }
}
