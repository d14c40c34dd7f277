#include "app/system_clock.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace korvel::app {

// A fixed pattern rather than the locale's long time format: Qt's long format
// appends the time zone, which the panel lines and log names do not want.
std::string SystemClock::timeText() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::string SystemClock::dateText() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

} // namespace korvel::app
