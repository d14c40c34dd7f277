/*
 * Supplies local wall-clock time split into fields, and separately a count of elapsed
 * milliseconds.
 */
#include "app/record_clock.h"

#include <QDateTime>

namespace korvel::app {

logging::LocalTime SystemRecordClock::localTime() {
    // Read once, so that date, time and UTC offset belong to the same instant even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(),   date.month(),  date.day(),  time.hour(),
            time.minute(), time.second(), time.msec(), now.offsetFromUtc()};
}

std::uint64_t SystemRecordClock::steadyMs() {
    return static_cast<std::uint64_t>(steady_.elapsed());
}

} // namespace korvel::app
