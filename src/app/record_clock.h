#pragma once
// The chip records' clock: the local date and time with its offset from UTC,
// and a steady count for the durations.

#include <QElapsedTimer>

#include "operations/steps/chip_records.h"

namespace korvel::app {

class SystemRecordClock : public operations::RecordClock {
public:
    SystemRecordClock() { steady_.start(); }
    logging::LocalTime localTime() override;
    std::uint64_t steadyMs() override;

private:
    QElapsedTimer steady_;
};

} // namespace korvel::app
