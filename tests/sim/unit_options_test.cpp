/*
 * Checks how the simulator's command line becomes unit settings. ParseOptions turns the arguments
 * into a SimOptions or an error text, and BuildUnitConfigs expands good options into one
 * UnitConfig per unit, with unit K at index K - 1. The tests look at both stages, since some rules
 * show only in the second, such as chip times counting only with --pace. Rejected command lines
 * are matched by a fragment of their error.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "unit_options.h"

using namespace korvel::sim;

namespace {

// Lets the tests write arguments as a braced list. The views own nothing, so the strings behind
// them must outlive the call; literals do.
ParseOutcome Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

} // namespace

TEST(SimOptions, Accepted) {
    // A repeated option adds to the set, as --noise does here. --version comes in two forms: a
    // bare value for all units and K=VALUE for one, and the latter wins for unit 3.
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
    // Unit 2 is given both an identity and --foreign, and the foreign name is the one it reports:
    // "Korval", one letter off. It keeps the common version and its own serial number.
    EXPECT_EQ(units[1].identityText, "Korval200QMT Gang Programmer V1.05, SN 00002");
    EXPECT_TRUE(units[1].silent);
    EXPECT_EQ(units[2].identityText, "Korvel200QMT Gang Programmer V0.9, SN 00003");
    // Both units are noisy, and different seeds keep them from sending the same noise.
    EXPECT_NE(units[0].noiseSeed, units[2].noiseSeed);
}

TEST(SimOptions, DefaultsAndHelp) {
    auto r = Parse({"--dir", "d"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.units, 1);
    EXPECT_FALSE(r.options.pace);
    const auto minimum = BuildUnitConfigs(r.options);
    ASSERT_EQ(minimum.size(), 1U);
    // The units' minimum unless told otherwise.
    EXPECT_FALSE(minimum[0].identityCrc);
    EXPECT_FALSE(minimum[0].ackUpgradeEnd);
    // Each of the two flags turns on one behaviour that is off in the minimum above.
    const auto strict =
        BuildUnitConfigs(Parse({"--dir", "d", "--identity-crc", "--ack-upgrade-end"}).options);
    EXPECT_TRUE(strict[0].identityCrc);
    EXPECT_TRUE(strict[0].ackUpgradeEnd);
    // The simulator's part of the chips' IDs: every unit has the one given.
    const auto seeded =
        BuildUnitConfigs(Parse({"--dir", "d", "--units", "2", "--uid-seed", "4294967295"}).options);
    // The largest 32-bit value is still taken; one more is among the rejected cases below.
    EXPECT_EQ(seeded[0].uidSeed, 4294967295U);
    EXPECT_EQ(seeded[1].uidSeed, 4294967295U);

    for (std::string_view h : {"--help", "-h"}) {
        // Help wins over the unknown option before it and over the missing --dir, so a user with a
        // wrong command line can still get the usage text.
        auto help = Parse({"--bogus", std::string_view(h)});
        EXPECT_TRUE(help.ok());
        EXPECT_TRUE(help.options.help);
    }
    EXPECT_NE(UsageText().find("--units N"), std::string_view::npos);
}

TEST(SimOptions, FaultsTimesAndLog) {
    // Faults for both units are mixed on purpose, to show that each lands only on the unit named
    // before its first colon. Numbers appear in hex and in decimal.
    auto r = Parse({"--dir",
                    "d",
                    "--units",
                    "2",
                    "--pace",
                    "--fault",
                    "2:result:0x93/3:0x45",
                    "--fault",
                    "2:result:0x95:44",
                    "--fault",
                    "1:bad-byte:0x08000010",
                    "--fault",
                    "1:disconnect:7",
                    "--fault",
                    "2:silent-from:0x9B/4",
                    "--fault",
                    "2:bad-crc:3",
                    "--fault",
                    "1:not-blank",
                    "--fault",
                    "1:protected",
                    "--erase-time",
                    "5",
                    "--program-time",
                    "0",
                    "--read-time",
                    "1",
                    "--log",
                    "/tmp/sim.jsonl"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.log, "/tmp/sim.jsonl");
    const auto units = BuildUnitConfigs(r.options);
    const UnitFaults& one = units[0].faults;
    EXPECT_EQ(one.chip.badByteAddress, 0x08000010U);
    EXPECT_TRUE(one.chip.notBlank);
    EXPECT_TRUE(one.chip.protectedAtStart);
    EXPECT_EQ(one.disconnectAfter, 7U);
    // The result faults were all given to unit 2, so none may appear here.
    EXPECT_TRUE(one.results.empty());
    const UnitFaults& two = units[1].faults;
    // Kept in the order given: 0x93 with parameter 3 first, then 0x95 with any parameter.
    ASSERT_EQ(two.results.size(), 2U);
    EXPECT_TRUE(two.results[0].request.Matches(0x93, 3));
    EXPECT_FALSE(two.results[0].request.Matches(0x93, 5));
    EXPECT_EQ(two.results[0].code, 0x45);
    EXPECT_TRUE(two.results[1].request.Matches(0x95, 12)) << "no parameter: any";
    // Decimal on the command line, so 44 means 0x2C and not 0x44.
    EXPECT_EQ(two.results[1].code, 44);
    ASSERT_TRUE(two.silentFrom);
    EXPECT_TRUE(two.silentFrom->Matches(0x9B, 4));
    // A parameter given after the slash must match exactly.
    EXPECT_FALSE(two.silentFrom->Matches(0x9B, 0));
    EXPECT_EQ(two.badCrcReply, 3U);
    EXPECT_FALSE(two.chip.notBlank);
    EXPECT_EQ(units[0].unitNumber, 1);
    EXPECT_EQ(units[1].unitNumber, 2);
    // The time options name no unit and hold for all of them. An explicit 0 is a valid time and is
    // not replaced by the default.
    EXPECT_EQ(units[1].chipTimes.erase, std::chrono::milliseconds(5));
    EXPECT_EQ(units[1].chipTimes.program4k, std::chrono::milliseconds(0));
    EXPECT_EQ(units[1].chipTimes.read4k, std::chrono::milliseconds(1));

    // Chip times count only on a paced line.
    auto unpaced = Parse({"--dir", "d", "--erase-time", "5"});
    // The time is accepted without --pace, not reported as an error; it just has no effect on the
    // unit built.
    ASSERT_TRUE(unpaced.ok()) << unpaced.error;
    EXPECT_EQ(BuildUnitConfigs(unpaced.options)[0].chipTimes.erase.count(), 0);
    auto defaults = Parse({"--dir", "d", "--pace"});
    EXPECT_EQ(BuildUnitConfigs(defaults.options)[0].chipTimes.erase, std::chrono::milliseconds(20));
}

TEST(SimOptions, Rejected) {
    // `errorHas` need only occur somewhere in the message, so the rest of the wording is free to
    // change.
    struct Case {
        std::vector<std::string_view> args;
        std::string_view errorHas;
    };
    // Declared before `cases`, which keeps only a view of it.
    const std::string longIdentity(1025, 'K');
    // Most bad numbers sit just past a limit: 9 units, 256 or 0x195 for a byte, 0x100000000 for an
    // address, 60001 for a time, 30 blocks. "2x" shows that the whole value must be a number. Unit
    // numbers are checked against the final count, as "3=V1" is refused although --units 2 comes
    // after it. A space or comma in a version is refused because the identity text has a comma
    // right after it. An off-line failure can't use 0x06, the code for success.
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
        {{"--dir", "d", "--fault", "1"}, "expected UNIT:KIND[:ARGS]"},
        {{"--dir", "d", "--fault", "x:not-blank"}, "expected UNIT:KIND[:ARGS]"},
        {{"--dir", "d", "--fault", "2:not-blank"}, "--fault names unit 2"},
        {{"--dir", "d", "--fault", "1:melted"}, "unknown fault 'melted'"},
        {{"--dir", "d", "--fault", "1:protected:1"}, "expected UNIT:protected"},
        {{"--dir", "d", "--fault", "1:result:0x95"}, "result:CMD[/PARAM]:CODE"},
        {{"--dir", "d", "--fault", "1:result:0x195:6"}, "result:CMD[/PARAM]:CODE"},
        {{"--dir", "d", "--fault", "1:result:0x93/x:6"}, "result:CMD[/PARAM]:CODE"},
        {{"--dir", "d", "--fault", "1:result:0x93:256"}, "result:CMD[/PARAM]:CODE"},
        {{"--dir", "d", "--fault", "1:bad-byte:0x100000000"}, "bad-byte:ADDRESS"},
        {{"--dir", "d", "--fault", "1:silent-from"}, "silent-from:CMD"},
        {{"--dir", "d", "--fault", "1:disconnect:0"}, "disconnect:N with N from 1"},
        {{"--dir", "d", "--fault", "1:bad-crc:-1"}, "bad-crc:N with N from 1"},
        {{"--dir", "d", "--erase-time", "fast"}, "--erase-time must be a whole number"},
        {{"--dir", "d", "--read-time", "60001"}, "from 0 to 60000"},
        {{"--dir", "d", "--log", ""}, "--log needs a file"},
        {{"--dir", "d", "--uid-seed", "-1"}, "--uid-seed must be a whole number"},
        {{"--dir", "d", "--uid-seed", "4294967296"}, "--uid-seed must be a whole number"},
        {{"--dir", "d", "--offline-parts", "many"}, "--offline-parts must be a number"},
        {{"--dir", "d", "--offline-parts", "-1"}, "--offline-parts must be a number"},
        {{"--dir", "d", "--offline-parts", "2=3"}, "--offline-parts names unit 2"},
        {{"--dir", "d", "--offline-fail", "1:0:0x2C"}, "expected UNIT:PART:CODE"},
        {{"--dir", "d", "--offline-fail", "1:2:0x06"}, "CODE other than 0x06"},
        {{"--dir", "d", "--offline-fail", "1:2"}, "expected UNIT:PART:CODE"},
        {{"--dir", "d", "--offline-fail", "1:2:0x100"}, "expected UNIT:PART:CODE"},
        {{"--dir", "d", "--offline-fail", "4:1:0x2C"}, "--offline-fail names unit 4"},
        {{"--make-firmware", ""}, "--make-firmware needs a file"},
        {{"--make-firmware", "f", "--blocks", "0"}, "--blocks must be a number from 1 to 29"},
        {{"--make-firmware", "f", "--blocks", "30"}, "--blocks must be a number from 1 to 29"},
        {{"--make-firmware", "f", "--version", "V1.234567"}, "longer than 8 characters"},
    };
    for (const Case& c : cases) {
        // Names the failing case by its command line, since the table has no titles.
        std::string joined;
        for (auto a : c.args)
            joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const auto r = Parse(c.args);
        EXPECT_FALSE(r.ok());
        // Shows the error actually given when the fragment isn't found in it.
        EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
    }
}

TEST(SimOptions, OfflineProgrammingAndFirmwareFiles) {
    // The bare 4 is the default for all units and 2=1 replaces it for unit 2. Failures name a
    // unit, a part counted from 1 and a code, and can be repeated for one unit.
    auto r = Parse({"--dir", "d", "--units", "3", "--offline-parts", "4", "--offline-parts", "2=1",
                    "--offline-fail", "1:2:0x2C", "--offline-fail", "1:4:49", "--offline-fail",
                    "3:1:0x60"});
    ASSERT_TRUE(r.ok()) << r.error;
    const auto units = BuildUnitConfigs(r.options);
    EXPECT_EQ(units[0].offline.parts, 4);
    // Keyed by part number: part 2 fails with 0x2C and part 4 with decimal 49.
    EXPECT_EQ(units[0].offline.failures, (std::map<int, std::uint8_t>{{2, 0x2C}, {4, 49}}));
    EXPECT_EQ(units[1].offline.parts, 1);
    EXPECT_TRUE(units[1].offline.failures.empty());
    EXPECT_EQ(units[2].offline.parts, 4);
    EXPECT_EQ(units[2].offline.failures, (std::map<int, std::uint8_t>{{1, 0x60}}));
    // This command line has no --pace, so the times of powering and moving chips are left out.
    EXPECT_FALSE(units[0].chipTimes.settleTimes) << "settle times count only with --pace";
    EXPECT_EQ(units[1].offline.startDelay, std::chrono::microseconds(0));
    // The option is in milliseconds, while the field is compared in microseconds above; chrono
    // converts between them.
    EXPECT_EQ(BuildUnitConfigs(Parse({"--dir", "d", "--offline-start", "2500"}).options)[0]
                  .offline.startDelay,
              std::chrono::milliseconds(2500));
    EXPECT_EQ(BuildUnitConfigs(Parse({"--dir", "d"}).options)[0].offline.parts, 0)
        << "no off-line programming unless asked for";

    // Making a firmware file starts no units, so the rule that --dir is required doesn't apply
    // here.
    auto make = Parse({"--make-firmware", "KorvelQMT.FWR", "--version", "V1.07", "--blocks", "3"});
    ASSERT_TRUE(make.ok()) << make.error << " (no --dir needed)";
    EXPECT_EQ(make.options.makeFirmware, "KorvelQMT.FWR");
    EXPECT_EQ(make.options.firmwareBlocks, 3);
    // 16 blocks unless told otherwise, within the accepted 1 to 29.
    EXPECT_EQ(Parse({"--make-firmware", "f"}).options.firmwareBlocks, 16);
    EXPECT_NE(UsageText().find("--make-firmware FILE"), std::string_view::npos);
    EXPECT_NE(UsageText().find("--offline-fail K:PART:CODE"), std::string_view::npos);
}
