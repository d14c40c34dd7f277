#pragma once
// Good chips finished on line: the counter in status-bar panel 3 and the
// serial number that advances with every good chip.
//
// The serial-number check boxes and serialStart are the shell's controls. The
// shell plugs in a SerialNumberControls that reads them and shows the
// advanced form; without one nothing advances (the design state has serial
// numbers off). The command line, which keeps its form in memory, plugs in a
// HeldSerialNumberForm over it.

#include <cstdint>
#include <optional>
#include <string>

#include "images/serial_number_form.h"

namespace korvel::operations {

class Session;

class SerialNumberControls {
public:
    virtual ~SerialNumberControls() = default;
    // The controls as they stand now.
    virtual images::SerialNumberForm serialNumberForm() = 0;
    // Shows an advanced form (only serialStart changes).
    virtual void showSerialNumberForm(const images::SerialNumberForm& form) = 0;
};

// Controls kept in memory, e.g. the command line's settings form.
class HeldSerialNumberForm : public SerialNumberControls {
public:
    explicit HeldSerialNumberForm(images::SerialNumberForm& form) : form_(form) {}
    images::SerialNumberForm serialNumberForm() override { return form_; }
    void showSerialNumberForm(const images::SerialNumberForm& form) override { form_ = form; }

private:
    images::SerialNumberForm& form_;
};

class GoodChips {
public:
    // Good chips since the program started; never reset.
    std::int32_t onlineCount() const { return onlineCount_; }
    // Not owned; nullptr unplugs. The controls must outlive their plugging.
    void setSerialNumberControls(SerialNumberControls* controls) { controls_ = controls; }
    SerialNumberControls* serialNumberControls() const { return controls_; }

private:
    friend void CountGoodChip(Session& session, int c);
    std::int32_t onlineCount_ = 0;
    SerialNumberControls* controls_ = nullptr;
};

// With both "允许联机序列号" and "添加序列号功能" checked: snValue advances by
// snIncrement and serialStart shows it ("%u" or "0x%0.8x"). Returns serialStart's new
// text, or nothing when the serial number did not advance. The units get the
// new value with the next operation's settings refresh, which reads serialStart.
std::optional<std::string> AdvanceSerial(Session& session);

// One more good chip on line (channel c): the counter, the serial number,
// status-bar panel 3.
void CountGoodChip(Session& session, int c);

} // namespace korvel::operations
