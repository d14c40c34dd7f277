/*
 * Converts between ISO-style time texts and milliseconds since 1970 in UTC. Parsing walks a single
 * position `at` through the text: date, optional time, then zone, and whatever is left over at the
 * end makes the text invalid. Formatting goes the other way, to whole seconds, with "Z" or a
 * numeric offset at the end.
 */
#include "operations/record_time.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace korvel::operations {
namespace {

// Reads exactly `digits` digits at `at`.
bool Digits(std::string_view text, std::size_t& at, int digits, int& value) {
    // On failure `at` may already have moved, so callers give up on the text instead of trying
    // another form.
    if (at + static_cast<std::size_t>(digits) > text.size()) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at++];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Moves `at` only on a match, so alternatives can be tried one after another at the same place.
bool Take(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

} // namespace

std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
    using namespace std::chrono;
    std::size_t at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!Digits(text, at, 4, y) || !Take(text, at, '-') || !Digits(text, at, 2, mo) ||
        !Take(text, at, '-') || !Digits(text, at, 2, d))
        return std::nullopt;
    const year_month_day date{year{y} / month{static_cast<unsigned>(mo)} /
                              day{static_cast<unsigned>(d)}};
    // The calendar check also refuses days a month does not have, such as 2023-02-29.
    if (!date.ok()) return std::nullopt;
    if (Take(text, at, 'T') || Take(text, at, 't') || Take(text, at, ' ')) {
        if (!Digits(text, at, 2, h) || !Take(text, at, ':') || !Digits(text, at, 2, mi))
            return std::nullopt;
        if (Take(text, at, ':')) {
            if (!Digits(text, at, 2, s)) return std::nullopt;
            if (Take(text, at, '.') || Take(text, at, ',')) {
                int scale = 100;
                const std::size_t first = at;
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                    // ".25" gives 2*100 + 5*10 = 250 ms. From the fourth digit on `scale` is 0, so
                    // finer digits are accepted but add nothing.
                    ms += (text[at++] - '0') * scale;
                    scale /= 10;
                }
                if (at == first) return std::nullopt;
            }
        }
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    }
    // The fields read as if they were UTC; the zone branches below correct this value, while the
    // local branch goes through mktime instead.
    const std::int64_t fields =
        duration_cast<milliseconds>(sys_days{date}.time_since_epoch()).count() +
        ((h * 60LL + mi) * 60 + s) * 1000 + ms;
    if (at == text.size()) {
        // This computer's local time at that date and hour.
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        // Lets mktime find out whether daylight saving time applied at that date.
        tm.tm_isdst = -1;
        const std::time_t local = std::mktime(&tm);
        if (local == static_cast<std::time_t>(-1)) return std::nullopt;
        return std::int64_t{local} * 1000 + ms;
    }
    if (Take(text, at, 'Z') || Take(text, at, 'z')) {
        if (at != text.size()) return std::nullopt;
        return fields;
    }
    const bool east = Take(text, at, '+');
    if (!east && !Take(text, at, '-')) return std::nullopt;
    int oh = 0, om = 0;
    if (!Digits(text, at, 2, oh)) return std::nullopt;
    if (at < text.size()) {
        // The colon is optional: "+02", "+0200" and "+02:00" mean the same.
        Take(text, at, ':');
        if (!Digits(text, at, 2, om)) return std::nullopt;
    }
    if (at != text.size() || oh > 23 || om > 59) return std::nullopt;
    const std::int64_t offsetMs = (oh * 60LL + om) * 60'000;
    // East of Greenwich the local clock is ahead, so the offset comes off: 12:00+02:00 is 10:00
    // UTC.
    return east ? fields - offsetMs : fields + offsetMs;
}

std::string RecordTimeText(std::int64_t utcMs, std::optional<int> utcOffsetMinutes) {
    using namespace std::chrono;
    const int offset = utcOffsetMinutes.value_or(0);
    const std::int64_t localMs = utcMs + offset * 60'000LL;
    // floor rounds down for times before 1970 too, which keeps `inDay` from going negative: -1 ms
    // falls on 1969-12-31 with 86399999 ms in the day, shown as 23:59:59.
    const sys_days day = floor<days>(sys_time<milliseconds>{milliseconds{localMs}});
    const year_month_day ymd{day};
    const std::int64_t inDay =
        localMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
    const long long seconds = inDay / 1000;
    char text[48];
    const int written = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), seconds / 3600,
        (seconds / 60) % 60, seconds % 60);
    std::string out(text, static_cast<std::size_t>(written));
    if (!utcOffsetMinutes) return out + "Z";
    // The sign is printed separately, so hours and minutes come from the absolute value: -330
    // gives "-05:30".
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    return out + text;
}

} // namespace korvel::operations
