#pragma once
// Command-line options of the simulator and the per-unit settings they give.
// Pure: no I/O, so the whole table of options is testable.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip_times.h"
#include "faults.h"
#include "firmware_image.h"
#include "unit.h"

namespace korvel::sim {

inline constexpr int kMaxUnits = 8; // one per channel of the program

struct SimOptions {
    int units = 1;
    std::filesystem::path dir;
    bool pace = false;
    bool identityCrc = false;   // --identity-crc
    bool ackUpgradeEnd = false; // --ack-upgrade-end
    bool help = false;
    bool showVersion = false;            // --version with no value after it: the program's version
    std::optional<std::string> identity; // whole text, all units
    std::optional<std::string> version;  // token of the default text, all units
    std::map<int, std::string> unitIdentity; // by unit number 1..8
    std::map<int, std::string> unitVersion;
    std::set<int> silent;
    std::set<int> noise;
    std::set<int> foreign;
    double bitErrorRate = 0;        // --ber: every unit, both directions
    std::uint64_t bitErrorSeed = 1; // --seed
    // The simulator's part of the chips' IDs: --uid-seed, else drawn at
    // start (main), so that two simulators do not repeat each other's IDs.
    std::optional<std::uint32_t> uidSeed;
    std::map<int, UnitFaults> faults;
    std::optional<std::filesystem::path> log;  // one JSON line per request received
    ChipTimes chipTimes;                       // counted only with --pace
    int offlineParts = 0;                      // chips each unit programs after a restart
    std::map<int, int> unitOfflineParts;       // by unit number
    std::chrono::microseconds offlineStart{0}; // --offline-start
    std::map<int, std::map<int, std::uint8_t>> offlineFailures; // unit -> part -> code
    // --make-firmware: write a firmware file and exit instead of simulating.
    std::optional<std::filesystem::path> makeFirmware;
    int firmwareBlocks = static_cast<int>(kDefaultFirmwareBlocks);
};

// One entry of the simulator's options as --help and the manual page list
// them. An option is known to the parser by its name here; it takes a value
// when an entry of that name shows one.
struct SimOptionHelp {
    std::string_view name;  // "--units"; "-h, --help" for the help
    std::string_view value; // "N", "K=TEXT"; empty when it takes none
    std::string_view help;
    std::span<const FaultKindHelp> kinds = {}; // the kinds its value names (--fault)
    std::string_view note = {};                // said after the kinds
};
std::span<const SimOptionHelp> OptionTable();

struct ParseOutcome {
    SimOptions options;
    std::string error; // empty when the arguments were understood
    bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name.
ParseOutcome ParseOptions(std::span<const std::string_view> args);

// The settings of units 1..options.units, in order. Precedence for the
// identity text: --foreign, then the unit's own --identity, then the common
// --identity, then the default text with the unit's or the common version.
std::vector<UnitConfig> BuildUnitConfigs(const SimOptions& options);

std::string_view UsageText();
// "korvel-unit-sim VERSION" for --version; `version` is the build's.
std::string VersionLine(std::string_view version);

} // namespace korvel::sim
