/*
 * Reads the --since and --until values into UTC milliseconds. ParseDateTimeOption moves a Reader
 * left to right over the text, builds the civil time as if it were UTC, and then subtracts the
 * offset that was written or, failing that, the one the local-time function gives. A mismatch ends
 * in Refuse, which quotes the whole text. ReadTimeOption wraps this for a command, turning a
 * refusal into a usage error.
 */
#include "app/cli/time_option.h"

#include <cctype>
#include <ctime>

#include "app/cli/cli_commands.h"

namespace korvel::app::cli {

const CliOption kSinceOption{"--since", "T",
                             "Only records from this time on: ISO 8601, e.g. 2026-12-16, "
                             "2026-12-16T06:00 (local time) or 2026-12-16T06:00Z / +08:00"};
const CliOption kUntilOption{"--until", "T",
                             "Only records before this time (same forms as --since)"};

namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts a leap day at its very end, so January and
    // February belong to the year before. For 1970-01-01 this gives y 1969, era 4, year of era
    // 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds toward minus infinity, where plain division would round toward zero: January of year
    // 0 arrives here as -1 and must land in era -1 with year of era 399, since the unsigned cast
    // below needs a value from 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned fromMarch = m > 2 ? m - 3 : m + 9;
    const unsigned doy = (153 * fromMarch + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// A cursor over the text: each read takes exactly what it asks for.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }
    // The '\0' at the end lets take and fractionMs stop there without a bounds check of their own.
    // For the same reason take must not be called with '\0', which would move the cursor past the
    // end.
    char peek() const { return done() ? '\0' : text_[at_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    // Exactly `count` digits.
    std::optional<int> digits(std::size_t count) {
        if (text_.size() - at_ < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }
    // One or more digits of a fraction, as milliseconds (past the third ignored).
    std::optional<int> fractionMs() {
        int ms = 0;
        std::size_t count = 0;
        while (std::isdigit(static_cast<unsigned char>(peek())) != 0) {
            if (count < 3) ms = ms * 10 + (peek() - '0');
            ++count;
            ++at_;
        }
        if (count == 0) return std::nullopt;
        // Pads a short fraction: ".25" reads as 25 and becomes 250, while ".1239" has already been
        // cut to 123.
        for (; count < 3; ++count)
            ms *= 10;
        return ms;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

ParsedTime Refuse(std::string_view text) {
    return {std::nullopt, "'" + std::string(text) +
                              "' is not a date and time: use YYYY-MM-DD[THH:MM[:SS[.mmm]]] "
                              "with Z or an offset (+HH:MM) for anything but local time"};
}

} // namespace

int SystemLocalOffsetMinutes(std::int64_t localAsUtcMs) {
    std::int64_t seconds = localAsUtcMs / 1000;
    // Integer division rounds toward zero, so for times before 1970 this steps down to the whole
    // second below: -1 ms belongs to second -1, not 0.
    if (localAsUtcMs % 1000 < 0) --seconds;
    // The civil fields back, then read as local time.
    const auto asUtc = static_cast<std::time_t>(seconds);
    std::tm civil{};
    gmtime_r(&asUtc, &civil);
    civil.tm_isdst = -1; // let the zone's rules say whether summer time holds
    if (mktime(&civil) == static_cast<std::time_t>(-1)) return 0;
    return static_cast<int>(civil.tm_gmtoff / 60);
}

int SystemOffsetMinutesAtUtc(std::int64_t utcMs) {
    const auto seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

ParsedTime ParseDateTimeOption(std::string_view text, const LocalOffsetAt& localOffset) {
    Reader in(text);
    const auto year = in.digits(4);
    if (!year || !in.take('-')) return Refuse(text);
    const auto month = in.digits(2);
    if (!month || !in.take('-')) return Refuse(text);
    const auto day = in.digits(2);
    if (!day) return Refuse(text);
    // The month is checked before DaysInMonth runs, because that function uses it as an array
    // index.
    if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month))
        return Refuse(text);

    int hour = 0, minute = 0, second = 0, ms = 0;
    bool timeGiven = false;
    if (in.take('T') || in.take(' ')) {
        const auto h = in.digits(2);
        if (!h || !in.take(':')) return Refuse(text);
        const auto m = in.digits(2);
        if (!m) return Refuse(text);
        hour = *h;
        minute = *m;
        if (in.take(':')) {
            const auto s = in.digits(2);
            if (!s) return Refuse(text);
            second = *s;
            if (in.take('.') || in.take(',')) {
                const auto f = in.fractionMs();
                if (!f) return Refuse(text);
                ms = *f;
            }
        }
        if (hour > 23 || minute > 59 || second > 59) return Refuse(text);
        timeGiven = true;
    }

    const std::int64_t localAsUtc =
        DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * kDayMs +
        ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + ms;

    // An offset belongs to a time of day; a date alone is local midnight.
    std::optional<int> offsetMinutes;
    if (timeGiven && in.take('Z')) {
        offsetMinutes = 0;
    } else if (timeGiven && (in.peek() == '+' || in.peek() == '-')) {
        int sign = 1;
        if (in.take('-'))
            sign = -1;
        else
            in.take('+');
        const auto oh = in.digits(2);
        if (!oh) return Refuse(text);
        int om = 0;
        // Minutes may be left out, or follow with or without a colon: +08, +0800 and +08:00 all
        // give 480.
        if (!in.done()) {
            in.take(':');
            const auto m = in.digits(2);
            if (!m) return Refuse(text);
            om = *m;
        }
        if (*oh > 14 || om > 59) return Refuse(text);
        offsetMinutes = sign * (*oh * 60 + om);
    }
    // Anything left unread is refused here, including a Z or an offset after a bare date, which
    // the tests above leave in place.
    if (!in.done()) return Refuse(text);
    if (!offsetMinutes) offsetMinutes = localOffset(localAsUtc);
    // Offsets east of UTC are positive, so they are subtracted: 06:00+08:00 is 360 - 480 = -120
    // minutes, which is 22:00 UTC on the day before.
    return {localAsUtc - *offsetMinutes * kMinuteMs, {}};
}

TimeOptionResult ReadTimeOption(const CliArguments& arguments, const CliOption& option, CliIo& io) {
    if (!arguments.has(option.name)) return {};
    const ParsedTime parsed = ParseDateTimeOption(arguments.last(option.name));
    if (!parsed.utcMs)
        return {std::nullopt, UsageError(io, std::string(option.name) + ": " + parsed.error)};
    return {parsed.utcMs, std::nullopt};
}

} // namespace korvel::app::cli
