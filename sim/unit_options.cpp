/*
 * Turns the simulator's command line into a SimOptions and that into one UnitConfig per unit, and
 * renders the usage text from the same option table. ParseOptions walks the arguments, looks each
 * name up in kOptions, sets a flag or hands the next argument to the option's reader, and stops at
 * the first error text. Readers check a value by itself and note the units it names; CheckWhole
 * compares those with --units after the loop, because options may come in any order.
 * BuildUnitConfigs relies on these checks and only settles which setting wins for each unit.
 */
#include "unit_options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "link/protocol.h"
#include "unit_identity.h"

namespace korvel::sim {

namespace {

// Also the limit of --offline-start, which is read by the same ReadTime as the chip times.
constexpr int kMaxChipTimeMs = 60'000;

constexpr std::string_view kUsageHead =
    R"(Usage: korvel-unit-sim --units N --dir DIR [options]
       korvel-unit-sim --make-firmware FILE [--version V] [--blocks N]
       korvel-unit-sim --version

Simulates N programmer units on pseudo-terminals. DIR/unit1 ... DIR/unitN
become links to them, and a line saying "ready" is printed once they all
exist. Runs until SIGINT or SIGTERM, then removes the links and exits 0.

)";

// Both the help and the gate of the parser: ParseOptions refuses a name that is not listed here,
// even if a reader exists for it. A new option therefore needs an entry here and one in
// kValueOptions or ReadFlag. A name may stand here more than once, one entry per form of its
// value, since the parser only asks whether it is present.
const auto kOptions = std::to_array<SimOptionHelp>({
    {"--units", "N", "number of units, 1 to 8 (default 1)"},
    {"--dir", "DIR", "folder for the links, created if missing (required)"},
    {"--identity", "TEXT", "identity text of every unit (the whole text)"},
    {"--identity", "K=TEXT", "identity text of unit K only"},
    {"--version", "V", "firmware version in the default identity text (default V1.06)"},
    {"--version", "K=V", "firmware version of unit K only"},
    {"--silent", "K", "unit K never answers"},
    {"--noise", "K", "unit K sends random noise bytes before each frame"},
    {"--foreign", "K", "unit K reports the identity of another product"},
    {"--ber", "RATE",
     "bit errors on every unit's line: each bit in either direction is flipped with "
     "probability RATE (0 to 0.5, e.g. 1e-5); a request hit fails its CRC and is answered "
     "0x23, a reply hit fails its CRC at the program. The log says which exchanges were hit"},
    {"--seed", "N",
     "seed of the bit errors (default 1): the same seed flips the same bits of the same "
     "traffic"},
    {"--uid-seed", "N",
     "the simulator's part of the chips' unique IDs (0 to 4294967295; by default drawn at "
     "start, so that no two simulators give one ID): two simulators with the same N give "
     "the same IDs, for tests of a UID seen twice"},
    {"--pace", "",
     "run at the real line rate: every byte in either direction takes 11 bit times at "
     "1,000,000 baud, a request is answered only after its last byte has arrived, plus the "
     "chip times below"},
    {"--erase-time", "MS", "chip time of an erase with --pace (default 20)"},
    {"--program-time", "MS", "chip time of programming 4 KiB (default 40)"},
    {"--read-time", "MS",
     "chip time of reading 4 KiB (default 2); a blank check reads the whole chip"},
    {"--identity-crc", "",
     "seal the identity reply with a valid CRC (by default its CRC bytes are not valid: the "
     "units need not make them so)"},
    {"--ack-upgrade-end", "",
     "acknowledge the firmware upgrade's end request before restarting (by default a unit "
     "restarts on it without answering, as the units may)"},
    {"--log", "FILE", "append one JSON line per request received to FILE"},
    {"--offline-parts", "N",
     "after a download and the finish-and-restart request, every unit programs N chips on its "
     "own, reporting each stage of each chip (default 0: none); with --pace the stages take "
     "the chip times and the settle times the download names"},
    {"--offline-parts", "K=N", "the same for unit K only"},
    {"--offline-start", "MS",
     "after the restart, a unit waits MS before its first chip (default 0), e.g. for a "
     "program to open the ports"},
    {"--offline-fail", "K:PART:CODE",
     "chip PART (from 1, counted from the restart) of unit K fails with result CODE at the "
     "stage that finds such a fault, for example 2:3:0x2C (repeatable)"},
    {"--make-firmware", "FILE",
     "write a firmware file for the units and exit: version --version (default V1.06), "
     "--blocks blocks of 2048 bytes; --units and --dir are not needed. A unit upgraded with "
     "it reports that version."},
    {"--blocks", "N", "the firmware file's blocks of 2048 bytes, 1 to 29 (default 16)"},
    {"--fault", "K:KIND[:ARGS]",
     "unit K shows a fault (repeatable); KIND is one of:", FaultKindTable(), kFaultNumbersNote},
    {"-h, --help", "", "show the usage and exit"},
    {"--version", "", "with no value after it: print the program's name and version and exit"},
});

// The raw string opens with a line break, which leaves a blank line between the option table and
// these notes.
constexpr std::string_view kUsageNotes =
    R"(
Options naming a unit K may be repeated. An identity text replaces the
version; --foreign outranks --identity. A chip time of 0 leaves it out;
the defaults are those of a small Cortex-M0 part with 1 KiB pages.
Default identity of unit K:
"Korvel200QMT Gang Programmer V1.06, SN 0000K".
By default a unit does what the protocol promises and nothing more; the
options above make it stricter. When the program closes its port, or dies,
the port is free for the next program at once.
Every unit takes a firmware upgrade (blocks in order, then the end request)
and reports the upgraded firmware's version from then on; --version K=V1.05
makes unit K older than a file made with --version V1.06 or later.
)";

// `text` from `column` on, broken into lines of at most 78 characters.
std::string Wrapped(std::string_view text, std::size_t column) {
    constexpr std::size_t kWidth = 78;
    std::string out;
    // The caller has already filled the first line up to `column`, so counting starts there and
    // not at 0.
    std::size_t at = column;
    bool lineEmpty = true;
    while (!text.empty()) {
        // Without a further space this is npos, and substr(0, npos) then takes the whole rest as
        // the last word.
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the space that would go before the word. With column 21 a line holds 57
        // characters of text, since 21 + 57 = 78. A word too long for that is not broken:
        // lineEmpty keeps it from causing a second, empty line, and it runs past the margin on a
        // line of its own.
        if (!lineEmpty && at + 1 + word.size() > kWidth) {
            out += "\n" + std::string(column, ' ');
            at = column;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineEmpty = false;
    }
    // The line break is added even when the text is empty, so each entry ends its own line.
    return out + "\n";
}

// "  NAME VALUE" and its text from column `column`, on the next line when the
// name does not leave two spaces before it.
std::string Entry(std::string_view name, std::string_view value, std::string_view help,
                  std::size_t indent, std::size_t column) {
    std::string head = std::string(indent, ' ') + std::string(name);
    if (!value.empty()) head += " " + std::string(value);
    // With indent 2 and column 21, "  --program-time MS" has 19 characters and just fits, 19 + 2 =
    // 21. "  --offline-parts K=N" has 21, and 21 + 2 is over 21, so its text starts on the next
    // line.
    if (head.size() + 2 <= column)
        return head + std::string(column - head.size(), ' ') + Wrapped(help, column);
    return head + "\n" + std::string(column, ' ') + Wrapped(help, column);
}

std::optional<std::chrono::microseconds> ParseMilliseconds(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it can't use, so the ptr test is what refuses
    // "20ms". It does read a minus sign, hence the test for negative values.
    if (ec != std::errc() || ptr != end || text.empty() || value < 0 || value > kMaxChipTimeMs)
        return std::nullopt;
    // Widens from milliseconds to microseconds without loss; the largest value, 60000 ms, becomes
    // 60000000 us.
    return std::chrono::milliseconds(value);
}

// A whole decimal number and nothing else. Negative numbers and 0 come through, so the range is
// left to the caller or, for unit numbers, to CheckWhole.
std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "K=VALUE" with K a unit number names one unit; anything else is for all.
std::optional<std::pair<int, std::string_view>> SplitUnitValue(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // "2=V1.05" gives unit 2 and "V1.05". In "Model=A" the part before the sign is no number, so
    // the whole text is taken as a value for all units. A number there is not yet held against the
    // unit count: "99=x" splits too.
    const auto unit = ParseNumber(text.substr(0, eq));
    if (!unit) return std::nullopt;
    return std::pair{*unit, text.substr(eq + 1)};
}

// Decimal or 0x-prefixed hexadecimal, at most `max`.
std::optional<long> ParseCode(std::string_view text, long max) {
    int base = 10;
    // from_chars does not take the 0x prefix itself, even in base 16, so it is cut off first.
    // "0x2C" becomes "2C" and gives 44; a bare "0x" leaves nothing and is refused below.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The sign is still possible after the prefix, as in "0x-5", so negative values are tested for
    // in both bases.
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > max)
        return std::nullopt;
    return value;
}

// Limits both the number of chips and the PART of a failure. It keeps the casts from long to int
// below free of loss.
constexpr long kMaxOfflineParts = 1'000'000;

// "K:PART:CODE" into `failures`; the error text, empty when understood.
std::string ParseOfflineFailure(std::string_view text,
                                std::map<int, std::map<int, std::uint8_t>>& failures, int& unit) {
    const std::string wrong = "--offline-fail '" + std::string(text) +
                              "': expected UNIT:PART:CODE with PART from 1 and CODE other than "
                              "0x06, for example 2:3:0x2C";
    const auto first = text.find(':');
    // When there is no first colon the search must not go on from npos + 1, which wraps to 0 and
    // would start over at the beginning.
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return wrong;
    // For "2:3:0x2C" the colons are at 1 and 3, so the pieces are "2", one character from 2, which
    // is "3", and "0x2C" from 4. The limit of 1000 only keeps K small enough for an int; whether
    // the unit exists is decided in CheckWhole.
    const auto k = ParseCode(text.substr(0, first), 1000);
    const auto part = ParseCode(text.substr(first + 1, second - first - 1), kMaxOfflineParts);
    const auto code = ParseCode(text.substr(second + 1), 0xFF);
    // The code of a good result is refused because a chip reported with it would not have failed.
    if (!k || !part || *part < 1 || !code || *code == link::kReportResultGood) return wrong;
    // `unit` and `failures` are written only once all three parts are understood, so a refused
    // text leaves both as they were.
    unit = static_cast<int>(*k);
    // Naming the same unit and chip again replaces the earlier code.
    failures[unit][static_cast<int>(*part)] = static_cast<std::uint8_t>(*code);
    return {};
}

std::string CheckVersion(std::string_view version) {
    if (version.empty()) return "--version needs a non-empty version";
    // WithVersionToken finds the end of the old token at these same two characters, so a version
    // holding one would be cut short at the next upgrade.
    if (version.find_first_of(" ,") != std::string_view::npos)
        return "--version must not contain a space or a comma: they end the version token";
    return {};
}

std::string CheckIdentity(std::string_view text) {
    // Only the length is limited; an empty text is accepted, as is one without a version token.
    if (text.size() > kMaxIdentityLength)
        return "--identity text is longer than " + std::to_string(kMaxIdentityLength) +
               " characters";
    return {};
}

} // namespace

namespace {

// Units named by options, with the option, for the range check once --units
// is known.
using NamedUnits = std::vector<std::pair<std::string, int>>;

// One option that takes a value: reads it into the options, or says why not.
using ValueReader = std::string (*)(std::string_view name, std::string_view value, SimOptions& o,
                                    NamedUnits& named);

std::string ReadUnits(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    const auto n = ParseNumber(value);
    if (!n || *n < 1 || *n > kMaxUnits)
        return "--units must be a number from 1 to 8, not '" + std::string(value) + "'";
    o.units = *n;
    return {};
}

std::string ReadDir(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    if (value.empty()) return "--dir needs a folder";
    o.dir = std::filesystem::path(value);
    return {};
}

// Shared by four options, told apart by name. The last branch takes whatever name is left, at
// present --read-time, so a further time option needs a branch of its own or it would set the read
// time.
std::string ReadTime(std::string_view name, std::string_view value, SimOptions& o, NamedUnits&) {
    const auto time = ParseMilliseconds(value);
    if (!time)
        return std::string(name) + " must be a whole number of milliseconds from 0 to " +
               std::to_string(kMaxChipTimeMs) + ", not '" + std::string(value) + "'";
    (name == "--erase-time"      ? o.chipTimes.erase
     : name == "--program-time"  ? o.chipTimes.program4k
     : name == "--offline-start" ? o.offlineStart
                                 : o.chipTimes.read4k) = *time;
    return {};
}

std::string ReadBitErrorRate(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    // Starts outside the allowed range, so a value that was never read can't pass for a rate.
    double rate = -1;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, rate);
    // The range test is written as a negation so that "nan", which from_chars accepts, is refused
    // too: every comparison with it is false.
    if (ec != std::errc() || ptr != end || !(rate >= 0 && rate <= 0.5))
        return "--ber must be a bit error rate from 0 to 0.5, not '" + std::string(value) + "'";
    o.bitErrorRate = rate;
    return {};
}

std::string ReadSeed(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    std::uint64_t seed = 0;
    const char* end = value.data() + value.size();
    // The unsigned type does part of the checking: from_chars takes no minus sign for it and
    // reports a number beyond 64 bits as out of range.
    auto [ptr, ec] = std::from_chars(value.data(), end, seed);
    if (ec != std::errc() || ptr != end || value.empty())
        return "--seed must be a whole number, not '" + std::string(value) + "'";
    o.bitErrorSeed = seed;
    return {};
}

std::string ReadUidSeed(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    std::uint32_t seed = 0;
    const char* end = value.data() + value.size();
    // The 32-bit type sets the upper limit: 4294967295 is read, 4294967296 comes back as out of
    // range.
    auto [ptr, ec] = std::from_chars(value.data(), end, seed);
    if (ec != std::errc() || ptr != end || value.empty())
        return "--uid-seed must be a whole number from 0 to 4294967295, not '" +
               std::string(value) + "'";
    o.uidSeed = seed;
    return {};
}

std::string ReadLog(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    if (value.empty()) return "--log needs a file";
    o.log = std::filesystem::path(value);
    return {};
}

std::string ReadOfflineParts(std::string_view, std::string_view value, SimOptions& o,
                             NamedUnits& named) {
    const auto perUnit = SplitUnitValue(value);
    // A text such as "x=5" names no unit, so all of it goes to ParseCode, which refuses it. The
    // count may also be given in hexadecimal, as "0x10" for 16.
    const auto n = ParseCode(perUnit ? perUnit->second : value, kMaxOfflineParts);
    if (!n)
        return "--offline-parts must be a number of chips from 0 to " +
               std::to_string(kMaxOfflineParts) + ", not '" + std::string(value) + "'";
    if (perUnit) {
        // Remembers the option along with the unit, so that the range check can say which option
        // named a unit that does not exist.
        named.emplace_back("--offline-parts", perUnit->first);
        o.unitOfflineParts[perUnit->first] = static_cast<int>(*n);
    } else {
        o.offlineParts = static_cast<int>(*n);
    }
    return {};
}

std::string ReadOfflineFail(std::string_view, std::string_view value, SimOptions& o,
                            NamedUnits& named) {
    int unit = 0;
    std::string error = ParseOfflineFailure(value, o.offlineFailures, unit);
    // Only a failure that was understood names a unit; after an error `unit` is still 0.
    if (error.empty()) named.emplace_back("--offline-fail", unit);
    return error;
}

std::string ReadMakeFirmware(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    if (value.empty()) return "--make-firmware needs a file";
    o.makeFirmware = std::filesystem::path(value);
    return {};
}

std::string ReadBlocks(std::string_view, std::string_view value, SimOptions& o, NamedUnits&) {
    // ParseCode enforces the upper limit and refuses negative numbers, which leaves only 0 to test
    // for.
    const auto n = ParseCode(value, static_cast<long>(kMaxFirmwareBlocks));
    if (!n || *n < 1)
        return "--blocks must be a number from 1 to " + std::to_string(kMaxFirmwareBlocks) +
               ", not '" + std::string(value) + "'";
    o.firmwareBlocks = static_cast<int>(*n);
    return {};
}

std::string ReadFault(std::string_view, std::string_view value, SimOptions& o, NamedUnits& named) {
    int unit = 0;
    std::string error = ParseFault(value, o.faults, unit);
    // The unit is noted only when ParseFault gave no error text, as for --offline-fail.
    if (error.empty()) named.emplace_back("--fault", unit);
    return error;
}

std::string ReadIdentityOrVersion(std::string_view name, std::string_view value, SimOptions& o,
                                  NamedUnits& named) {
    // Both options have the same two forms, for all units or for one, and differ in the check and
    // in the place the text is stored.
    const bool identity = name == "--identity";
    // An identity text that itself begins with a number and an equals sign is therefore read as
    // that unit's: "5=abc" is "abc" for unit 5.
    const auto perUnit = SplitUnitValue(value);
    const std::string_view text = perUnit ? perUnit->second : value;
    std::string error = identity ? CheckIdentity(text) : CheckVersion(text);
    if (!error.empty()) return error;
    if (perUnit) {
        named.emplace_back(std::string(name), perUnit->first);
        (identity ? o.unitIdentity : o.unitVersion)[perUnit->first] = std::string(text);
    } else {
        (identity ? o.identity : o.version) = std::string(text);
    }
    return {};
}

std::string ReadUnitNumber(std::string_view name, std::string_view value, SimOptions& o,
                           NamedUnits& named) {
    const auto k = ParseNumber(value);
    if (!k) return std::string(name) + " needs a unit number, not '" + std::string(value) + "'";
    // The number is stored unchecked, even 0 or a negative one; CheckWhole refuses it before the
    // sets are used to build the units.
    named.emplace_back(std::string(name), *k);
    (name == "--silent" ? o.silent : name == "--noise" ? o.noise : o.foreign).insert(*k);
    return {};
}

// Ties an option's name to its reader. The reader gets the name as well, because one reader may
// serve several options.
struct ValueOption {
    std::string_view name;
    ValueReader read;
};

// --version stands here for its form with a value; ParseOptions deals with the form without one
// before it looks here.
constexpr std::array kValueOptions = {
    ValueOption{"--units", ReadUnits},
    ValueOption{"--dir", ReadDir},
    ValueOption{"--identity", ReadIdentityOrVersion},
    ValueOption{"--version", ReadIdentityOrVersion},
    ValueOption{"--silent", ReadUnitNumber},
    ValueOption{"--noise", ReadUnitNumber},
    ValueOption{"--foreign", ReadUnitNumber},
    ValueOption{"--fault", ReadFault},
    ValueOption{"--log", ReadLog},
    ValueOption{"--offline-parts", ReadOfflineParts},
    ValueOption{"--offline-fail", ReadOfflineFail},
    ValueOption{"--make-firmware", ReadMakeFirmware},
    ValueOption{"--blocks", ReadBlocks},
    ValueOption{"--ber", ReadBitErrorRate},
    ValueOption{"--seed", ReadSeed},
    ValueOption{"--uid-seed", ReadUidSeed},
    ValueOption{"--erase-time", ReadTime},
    ValueOption{"--program-time", ReadTime},
    ValueOption{"--read-time", ReadTime},
    ValueOption{"--offline-start", ReadTime},
};

// The options without a value; false when `name` is none of them.
bool ReadFlag(std::string_view name, SimOptions& o) {
    // Each assignment also yields the return value, true, which tells ParseOptions that the
    // argument is used up.
    if (name == "--pace") return o.pace = true;
    if (name == "--identity-crc") return o.identityCrc = true;
    if (name == "--ack-upgrade-end") return o.ackUpgradeEnd = true;
    return false;
}

// What holds once every option is read.
std::string CheckWhole(const SimOptions& o, bool haveDir, const NamedUnits& named) {
    // Writing a firmware file starts no units, so this returns before the folder and the unit
    // numbers are looked at. The version checked is the one the file would get, the default
    // included.
    if (o.makeFirmware) {
        std::string error =
            CheckFirmwareVersion(o.version.value_or(std::string(kDefaultFirmwareVersion)));
        return error.empty() ? error : "--version: " + error;
    }
    if (!haveDir) return "--dir is required";
    // Done here and not in the readers because --units may come last: "--silent 3 --units 4" is
    // fine, while "--silent 3" with a single unit is refused.
    for (const auto& [option, unit] : named)
        if (unit < 1 || unit > o.units)
            return option + " names unit " + std::to_string(unit) + ", but only units 1 to " +
                   std::to_string(o.units) + " exist";
    return {};
}

} // namespace

ParseOutcome ParseOptions(std::span<const std::string_view> args) {
    ParseOutcome out;
    SimOptions& o = out.options;
    // A pass of its own ahead of the parsing, so help is shown even when another argument is
    // wrong. It looks at values too: "--dir -h" asks for help and does not name a folder.
    for (std::string_view a : args)
        if (a == "--help" || a == "-h") {
            o.help = true;
            return out;
        }
    bool haveDir = false;
    NamedUnits named;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        // --version is also the firmware version's option: with no value
        // after it, it asks for the simulator's own.
        if (name == "--version" && i + 1 == args.size()) {
            // Returns without CheckWhole, so "--version" alone works without --dir. An error in an
            // earlier argument has already ended the loop and comes first.
            o.showVersion = true;
            return out;
        }
        // Known only when --help and the manual page list it.
        const bool listed = std::any_of(kOptions.begin(), kOptions.end(),
                                        [&](const SimOptionHelp& e) { return e.name == name; });
        // A flag uses up one argument only; the next one is looked at as an option again.
        if (listed && ReadFlag(name, o)) continue;
        const auto option = std::find_if(kValueOptions.begin(), kValueOptions.end(),
                                         [&](const ValueOption& v) { return v.name == name; });
        // A name needs both an entry in the help table and a reader; with only one of them it is
        // reported as unknown.
        if (!listed || option == kValueOptions.end()) {
            out.error = name.starts_with("-") ? "unknown option '" + std::string(name) + "'"
                                              : "unexpected argument '" + std::string(name) + "'";
            return out;
        }
        // Tested before the increment below, which would otherwise read past the end of the
        // arguments.
        if (i + 1 >= args.size()) {
            out.error = "option " + std::string(name) + " needs a value";
            return out;
        }
        // The next argument is the value whatever it looks like, so one that begins with a dash
        // can be given, and "--dir --pace" names a folder "--pace". The increment keeps the loop
        // from reading the value as an option.
        out.error = option->read(name, args[++i], o, named);
        if (!out.error.empty()) return out;
        // Noted apart from the options, since `o.dir` is not consulted when CheckWhole asks
        // whether a folder was given.
        haveDir = haveDir || name == "--dir";
    }
    out.error = CheckWhole(o, haveDir, named);
    return out;
}

// Settings for one unit go before those for all units, and those before the defaults. Unit numbers
// start at 1, so unit k ends up at index k - 1.
std::vector<UnitConfig> BuildUnitConfigs(const SimOptions& options) {
    std::vector<UnitConfig> units;
    for (int k = 1; k <= options.units; ++k) {
        UnitConfig c;
        const auto ownVersion = options.unitVersion.find(k);
        // Only a view into `options` or the default; ComposeIdentityText copies it into the new
        // text. It has no effect when the unit gets a whole identity text below.
        const std::string_view version = ownVersion != options.unitVersion.end()
                                             ? std::string_view(ownVersion->second)
                                         : options.version ? std::string_view(*options.version)
                                                           : kDefaultFirmwareVersion;
        const auto ownIdentity = options.unitIdentity.find(k);
        // The order of the branches is the order of precedence. With --identity A, --identity 2=B
        // and --foreign 2, unit 2 reports the foreign product and the other units A.
        if (options.foreign.contains(k))
            c.identityText = ComposeIdentityText(kForeignProductName, version, k);
        else if (ownIdentity != options.unitIdentity.end())
            c.identityText = ownIdentity->second;
        else if (options.identity)
            c.identityText = *options.identity;
        else
            c.identityText = ComposeIdentityText(kDefaultProductName, version, k);
        c.identityCrc = options.identityCrc;
        c.ackUpgradeEnd = options.ackUpgradeEnd;
        c.silent = options.silent.contains(k);
        c.noise = options.noise.contains(k);
        // Gives each unit noise of its own that is the same again in the next run.
        c.noiseSeed = static_cast<std::uint32_t>(k);
        c.bitErrorRate = options.bitErrorRate;
        // All units get the same seed here; Unit mixes in its number and the direction, so their
        // bit errors still differ.
        c.bitErrorSeed = options.bitErrorSeed;
        c.unitNumber = k;
        // Without a seed in the options the units use 0, so a seed drawn at start must be put into
        // the options before this call.
        c.uidSeed = options.uidSeed.value_or(0);
        if (const auto f = options.faults.find(k); f != options.faults.end()) c.faults = f->second;
        // Without --pace the chip times are zero, so a given --erase-time, --program-time or
        // --read-time then has no effect.
        c.chipTimes = options.pace ? options.chipTimes : ChipTimes{{}, {}, {}, false};
        // Looks for an entry, not for a count above 0: with --offline-parts 5 and --offline-parts
        // 2=0, unit 2 programs nothing and the others five chips each.
        const auto ownParts = options.unitOfflineParts.find(k);
        c.offline.parts =
            ownParts != options.unitOfflineParts.end() ? ownParts->second : options.offlineParts;
        // Taken over with or without --pace, unlike the chip times above.
        c.offline.startDelay = options.offlineStart;
        if (const auto f = options.offlineFailures.find(k); f != options.offlineFailures.end())
            c.offline.failures = f->second;
        units.push_back(std::move(c));
    }
    return units;
}

// The span refers to the table itself, which lasts as long as the program, so callers may keep it.
std::span<const SimOptionHelp> OptionTable() {
    return kOptions;
}

std::string_view UsageText() {
    // Built on the first call and kept until the program ends, which is what keeps the returned
    // view valid.
    static const std::string text = [] {
        constexpr std::size_t kColumn = 21;     // of an option's text
        constexpr std::size_t kKindColumn = 27; // of a fault kind's text
        std::string usage(kUsageHead);
        for (const SimOptionHelp& option : kOptions) {
            // The columns count from the start of the line, indent included, so the 2 here and the
            // 6 below must stay well under kColumn and kKindColumn.
            usage += Entry(option.name, option.value, option.help, 2, kColumn);
            for (const FaultKindHelp& kind : option.kinds)
                usage += Entry(kind.syntax, {}, kind.help, 6, kKindColumn);
            // The note has no name in front of it, so the first line is padded by hand; Wrapped
            // indents only the lines after it.
            if (!option.note.empty())
                usage += std::string(kColumn, ' ') + Wrapped(option.note, kColumn);
        }
        return usage + std::string(kUsageNotes);
    }();
    return text;
}

std::string VersionLine(std::string_view version) {
    // The line break is part of the result, so it can be printed as it is.
    return "korvel-unit-sim " + std::string(version) + "\n";
}

} // namespace korvel::sim
