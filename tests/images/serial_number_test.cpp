/*
 * Checks how serial number text becomes numbers and how the form and the settings are carried into
 * each other. The form functions take a form and return a changed copy, so each test feeds one
 * result into the next call. A click sets which fields are enabled, a refresh reads the fields
 * into settings, showing writes settings back into fields, and advancing steps the value after a
 * good chip. Texts that are not integers come back as an error message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "images/serial_number_form.h"
#include "images/serial_number_text.h"

using namespace korvel::images;

namespace {

// Builds a form as it stands after the user has ticked the box. The texts are filled in after the
// click, so they hold whatever the click does to the fields.
SerialNumberForm EnabledForm(std::string value, std::string increment = "0x01",
                             std::string address = "0x0000FFF0") {
    SerialNumberForm form;
    form.serialNumbersOn.checked = true;
    form = SerialNumbersClicked(form).form;
    form.serialStart.text = std::move(value);
    form.serialIncrement.text = std::move(increment);
    form.serialAddress.text = std::move(address);
    return form;
}

} // namespace

TEST(SerialNumberText, ReadsIntegersLikeTheFields) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Hexadecimal text is taken as a 64-bit pattern, so sixteen F digits read as -1, while decimal
    // text must fit the signed range. Leading blanks are accepted and trailing ones are not. A
    // prefix without digits is no number.
    const Case cases[] = {
        {"0x0000FFFF", 0xFFFF},
        {"65535", 65535},
        {"$ff", 0xFF},
        {"x10", 0x10},
        {"X10", 0x10},
        {"0X1a", 0x1A},
        {"  12", 12},
        {"-5", -5},
        {"+7", 7},
        {"4294967297", 4294967297LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"12 ", std::nullopt},
        {"1G", std::nullopt},
        {"0x1G", std::nullopt},
        {"1.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"0x10000000000000000", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadIntegerText(c.text), c.value) << '"' << c.text << '"';

    // Signed and unsigned spellings of the same 32 bits are both accepted, so -1 and 0xFFFFFFFF
    // give one value. The two refused texts lie one above the largest unsigned and one below the
    // smallest signed 32-bit number.
    EXPECT_EQ(ReadInteger32Text("0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadInteger32Text("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadInteger32Text("4294967296"), std::nullopt);
    EXPECT_EQ(ReadInteger32Text("-2147483649"), std::nullopt);
}

TEST(SerialNumberForm, CheckBoxSNEnablesExactlyTheSerialFields) {
    SerialNumberForm form;
    form.serialNumbersOn.checked = true;
    auto on = SerialNumbersClicked(form);
    EXPECT_EQ(on.snEnable, 0x0F);
    for (bool enabled : {on.form.serialAddress.enabled, on.form.serialStart.enabled,
                         on.form.serialIncrement.enabled, on.form.serialBigEndian.enabled,
                         on.form.onlineSerial.enabled})
        EXPECT_TRUE(enabled);

    on.form.serialNumbersOn.checked = false;
    const auto off = SerialNumbersClicked(on.form);
    EXPECT_EQ(off.snEnable, 0x00);
    SerialNumberForm expected; // the design state: all five disabled
    // Comparing the whole form also catches a click that changes a text or another check box on
    // the way back.
    EXPECT_EQ(off.form, expected);
    EXPECT_TRUE(off.form.serialDecimal.enabled) << "the notation switch is never disabled";
}

TEST(SerialNumberForm, NotationSwitchRewritesSNEdit1) {
    SerialNumberForm form = EnabledForm("0x0000FFFF");
    form.serialDecimal.checked = true;
    auto decimal = SerialDecimalClicked(form);
    EXPECT_EQ(decimal.error, "");
    EXPECT_EQ(decimal.form.serialStart.text, "65535");

    decimal.form.serialDecimal.checked = false;
    // Going back to hexadecimal gives eight lower-case digits, so the spelling the user typed is
    // not restored.
    EXPECT_EQ(SerialDecimalClicked(decimal.form).form.serialStart.text, "0x0000ffff");

    // Only the low 32 bits are shown, and never with a sign.
    form.serialStart.text = "4294967297";
    // 4294967297 is 2^32 + 1, which leaves 1 in the low 32 bits.
    EXPECT_EQ(SerialDecimalClicked(form).form.serialStart.text, "1");
    form.serialStart.text = "0xFFFFFFFF";
    EXPECT_EQ(SerialDecimalClicked(form).form.serialStart.text, "4294967295");

    form.serialStart.text = "12AB";
    const auto refused = SerialDecimalClicked(form);
    EXPECT_EQ(refused.error, "'12AB' is not a valid integer value");
    // On a refusal the form comes back whole, with the offending text and the new tick of the
    // notation box still in place.
    EXPECT_EQ(refused.form, form);
}

TEST(SerialNumberForm, RefreshReadsTheFieldsInOrder) {
    SerialNumberSettings start;
    start.snAddress = 0x00FFFFFF; // as the start-up reset leaves it
    start.snIncrement = 7;

    // Serial numbers off: increment still read, value 0, address kept.
    auto off = RefreshSerialNumberSettings(SerialNumberForm{}, start);
    EXPECT_EQ(off.error, "");
    // The increment changes from 7 to 1 although the box is off, because the field is read in
    // either state. The address stays as it was in the settings passed in.
    EXPECT_EQ(off.settings, (SerialNumberSettings{0x00, 4, 1, 0x00FFFFFF, 0}));

    auto on = RefreshSerialNumberSettings(EnabledForm("4294967297", "70000", "$1000"), start);
    EXPECT_EQ(on.error, "");
    // Oversized numbers are cut to the width of their setting: 4294967297 becomes 1 in 32 bits,
    // and 70000 becomes 4464 in 16 bits.
    EXPECT_EQ(on.settings, (SerialNumberSettings{0x0F, 4, 70000 & 0xFFFF, 0x1000, 1}));

    // Unchecking afterwards sends 0 as the value.
    SerialNumberForm unchecked = EnabledForm("0x12345678");
    unchecked.serialNumbersOn.checked = false;
    unchecked = SerialNumbersClicked(unchecked).form;
    // The settings passed in still hold the value 1, so the 0 can only come from the refresh
    // itself.
    EXPECT_EQ(RefreshSerialNumberSettings(unchecked, on.settings).settings.snValue, 0u);
    EXPECT_EQ(RefreshSerialNumberSettings(unchecked, on.settings).settings.snEnable, 0u);

    // A field that is not a number stops the refresh there.
    struct Case {
        SerialNumberForm form;
        std::string error;
        std::uint16_t snIncrement;
        std::uint32_t snValue;
    };
    // The order is increment, value, address. What was read before the bad field is kept and the
    // rest stays as in the starting settings: a bad value leaves the new increment 2 in place, a
    // bad address leaves both 2 and 3.
    const Case cases[] = {
        {EnabledForm("1", "0xZ1"), "'0xZ1' is not a valid integer value", 7, 0},
        {EnabledForm("one", "2"), "'one' is not a valid integer value", 2, 0},
        {EnabledForm("3", "2", "0x0000FFFG"), "'0x0000FFFG' is not a valid integer value", 2, 3},
    };
    for (const Case& c : cases) {
        const auto refresh = RefreshSerialNumberSettings(c.form, start);
        EXPECT_EQ(refresh.error, c.error);
        EXPECT_EQ(refresh.settings.snIncrement, c.snIncrement) << c.error;
        EXPECT_EQ(refresh.settings.snValue, c.snValue) << c.error;
        EXPECT_EQ(refresh.settings.snAddress, 0x00FFFFFFu) << c.error;
    }
}

TEST(SerialNumberForm, ShowSettingsRoundTripsThroughRefresh) {
    const SerialNumberSettings loaded{0x0F, 4, 0x0100, 0x0800FFF0, 0xFFFFFFFF};
    for (bool decimal : {false, true}) {
        const SerialNumberForm shown =
            ShowSerialNumberSettings(SerialNumberForm{}, loaded, false, decimal);
        EXPECT_EQ(shown.serialStart.text, decimal ? "4294967295" : "0xffffffff");
        EXPECT_EQ(shown.serialIncrement.text, "0x100");
        EXPECT_EQ(shown.serialAddress.text, "0x0800fff0");
        EXPECT_TRUE(shown.serialStart.enabled);
        EXPECT_FALSE(shown.serialBigEndian.checked);
        EXPECT_EQ(shown.serialDecimal.checked, decimal);
        // Refreshing from empty settings proves that the texts alone carry the increment, address
        // and value, in either notation.
        EXPECT_EQ(RefreshSerialNumberSettings(shown, {}).settings, loaded);
    }

    // With serial numbers off, the stored value 0x5678 and address 0x1234 are not shown. The
    // increment is, since 0x02 replaces the 0x01 that the form held.
    const SerialNumberForm off = ShowSerialNumberSettings(
        EnabledForm("0x12345678"), {0x00, 4, 0x02, 0x1234, 0x5678}, true, false);
    EXPECT_EQ(off.serialStart, (EditState{"0x00000000", false}));
    EXPECT_EQ(off.serialAddress, (EditState{"0x0000FFF0", false}));
    EXPECT_EQ(off.serialIncrement, (EditState{"0x02", false}));
}

TEST(SerialNumberForm, AdvanceAfterAGoodChip) {
    struct Case {
        std::uint32_t value;
        std::uint16_t increment;
        bool decimal, onLine, enabled;
        std::uint32_t next;
        const char* text;
    };
    // The sum wraps at 32 bits and the increment counts as unsigned: 0xFFFFFFF0 + 0xFFFF leaves
    // 0xFFEF, which is 65519, and 0x8000 adds rather than subtracts. If either check box is off,
    // value and text both stay.
    const Case cases[] = {
        {0x0000FFFF, 1, false, true, true, 0x00010000, "0x00010000"},
        {99, 1, true, true, true, 100, "100"},
        {0xFFFFFFFF, 1, false, true, true, 0, "0x00000000"},
        {0xFFFFFFF0, 0xFFFF, true, true, true, 0xFFEF, "65519"},
        {0x10, 0x8000, false, true, true, 0x8010, "0x00008010"},
        {5, 1, false, false, true, 5, "unchanged"},
        {5, 1, false, true, false, 5, "unchanged"},
    };
    for (const Case& c : cases) {
        // The text is deliberately not a number. The next value must therefore come from the value
        // passed in, and the same text shows whether the field was rewritten.
        SerialNumberForm form = EnabledForm("unchanged");
        form.serialDecimal.checked = c.decimal;
        form.onlineSerial.checked = c.onLine;
        form.serialNumbersOn.checked = c.enabled;
        const auto advanced = AdvanceSerial(form, c.value, c.increment);
        EXPECT_EQ(advanced.snValue, c.next) << c.text;
        EXPECT_EQ(advanced.form.serialStart.text, c.text);
    }
}
