/*
 * Checks how a channel's serial number gets into its copy of the image, how the verification
 * treats those bytes, and which entries of the serial number form are refused. SerialPatchOf turns
 * a job and a number into a patch, PatchedImage applies it to a copy, and CompareFlashBlock takes
 * the same patch so that the number is expected on the chip. The job itself is shared and stays
 * unchanged, so the patch has to be passed along to every comparison.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "operations/commands/job.h"
#include "operations/settings/serial_patch.h"
#include "operations/steps/verification.h"

using namespace korvel;
using namespace korvel::operations;

namespace {

constexpr std::uint32_t kFlashStart = 0x08000000;

// A 64 KiB chip whose image is 0x5A everywhere, with serial numbers on line
// at snAddress.
Job SerialJob(bool bigEndian, std::uint32_t snAddress) {
    Job job;
    job.chip.flashStart = kFlashStart;
    job.chip.flashSizeKB = 64;
    job.mainImage.assign(64 * 1024, 0x5A);
    job.settings.snEnable = images::kSnEnabled;
    // This is a chip address, not an image offset. SerialPatchOf subtracts flashStart, so
    // 0x08001FFE becomes index 0x1FFE.
    job.settings.snAddress = snAddress;
    job.settings.modeFlags = bigEndian ? kModeBigEndian : 0;
    job.onlineSerial = true;
    return job;
}

// Cuts out the 4096 bytes a chip would return for a block. The block counts 1 KiB units, so 8
// starts at 0x2000. For a 64 KiB image the highest usable value is 60, as nothing here checks the
// bounds.
std::array<std::uint8_t, 4096> ChipBlock(const std::vector<std::uint8_t>& image,
                                         std::size_t block) {
    std::array<std::uint8_t, 4096> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = image[block * 1024 + i];
    return bytes;
}

} // namespace

TEST(SerialPatch, TheChannelsNumberGoesIntoItsCopyInTheChosenByteOrderAndIsVerifiedThere) {
    struct Case {
        bool bigEndian;
        std::array<std::uint8_t, 4> bytes;
    };
    for (const Case& c :
         {Case{true, {0x12, 0x34, 0x56, 0x78}}, Case{false, {0x78, 0x56, 0x34, 0x12}}}) {
        SCOPED_TRACE(c.bigEndian ? "big-endian" : "little-endian");
        // 0x1FFE lies two bytes before a 4 KiB boundary, so the four-byte number is split into two
        // bytes in block 4 and two in block 8.
        const Job job = SerialJob(c.bigEndian, kFlashStart + 0x1FFE);
        const auto patch = SerialPatchOf(job, 0x12345678);
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->index, 0x1FFEu);
        const std::vector<std::uint8_t> image = PatchedImage(job.main(), *patch);
        ASSERT_EQ(image.size(), job.mainImage.size());
        // The bytes just before and just after the number keep the fill value, so exactly four
        // bytes were written.
        EXPECT_EQ(image[0x1FFD], 0x5A);
        EXPECT_EQ((std::array{image[0x1FFE], image[0x1FFF], image[0x2000], image[0x2001]}),
                  c.bytes);
        EXPECT_EQ(image[0x2002], 0x5A);
        EXPECT_EQ(job.mainImage[0x1FFE], 0x5A) << "the job stays as frozen";

        // Blocks 4 (0x1000..0x1FFF) and 8 (0x2000..0x2FFF) each hold a part.
        for (std::size_t block : {4u, 8u}) {
            // The block is taken from the patched image and stands for a chip programmed
            // correctly. Each block holds half of the number, which is why leaving out the patch
            // gives 2 differences and not 4.
            const auto chip = ChipBlock(image, block);
            EXPECT_EQ(CompareFlashBlock(job, block, chip, patch).count, 0u);
            // Without the patch the chip's number is a difference.
            EXPECT_EQ(CompareFlashBlock(job, block, chip).count, 2u);
            // Another number is one too.
            EXPECT_NE(CompareFlashBlock(job, block, chip, SerialPatchOf(job, 0x87654321)).count,
                      0u);
        }
        // A chip whose number is not known (verify alone): those bytes are not compared.
        const auto chip = ChipBlock(image, 8);
        // Without a number SerialPatchOf still gives a patch, which marks the place to skip.
        // Passing no patch at all would compare 0x2000 and 0x2001 with the 0x5A of the job and
        // report them.
        EXPECT_EQ(CompareFlashBlock(job, 8, chip, SerialPatchOf(job, std::nullopt)).count, 0u);
    }
}

TEST(SerialPatch, NoPatchWithoutOnLineNumbers) {
    Job job = SerialJob(true, kFlashStart + 0x100);
    // Each condition is switched off alone while the other stays on, so either one is enough to
    // leave the image unpatched.
    job.onlineSerial = false;
    EXPECT_FALSE(SerialPatchOf(job, 1));
    job.onlineSerial = true;
    job.settings.snEnable = images::kSnDisabled;
    EXPECT_FALSE(SerialPatchOf(job, 1));
}

TEST(SerialPatch, BadSerialNumberControlsAreRefusedNamingTheControlAndValue) {
    chips::CurrentChip chip;
    chip.flashStart = kFlashStart;
    chip.flashSizeKB = 64;
    struct Case {
        const char* control;
        const char* value;
        const char* refusedAs; // empty: accepted
    };
    // The cases sit on both sides of each limit: the increment runs from 1 to 0xFFFF, and the
    // start number may be any 32-bit value, including 0. The address must leave room for four
    // bytes. The chip ends at 0x0800FFFF, so 0x0800FFFC is the last that fits, and 0x0800FFFD
    // would reach 0x08010000.
    const Case cases[] = {
        {"GainEdit", "0x01", ""},
        {"GainEdit", "0xFFFF", ""},
        {"GainEdit", "0", "GainEdit=0:"},
        {"GainEdit", "0x10000", "GainEdit=0x10000:"},
        {"GainEdit", "x", "GainEdit=x:"},
        {"SNEdit1", "0xFFFFFFFF", ""},
        {"SNEdit1", "0", ""},
        {"SNEdit1", "0x1FFFFFFFF", "SNEdit1=0x1FFFFFFFF:"},
        {"SNEdit1", "-5", "SNEdit1=-5:"},
        {"SNEdit1", "twelve", "SNEdit1=twelve:"},
        {"AddrEdit", "0x0800FFFC", ""},
        {"AddrEdit", "0x0800FFFD", "AddrEdit=0x0800FFFD:"},
        {"AddrEdit", "0x20000", "AddrEdit=0x20000:"},
        {"AddrEdit", "0x07FFFFFF", "AddrEdit=0x07FFFFFF:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "=" + c.value);
        images::SerialNumberForm form;
        form.serialNumbersOn.checked = true;
        // A valid address is filled in first, so that in the cases for the other controls only the
        // tested value can be refused.
        form.serialAddress.text = "0x08000100";
        // The reference points into form, so the assignment below changes the form that is checked
        // and not a copy.
        std::string& field = std::string(c.control) == "GainEdit"  ? form.serialIncrement.text
                             : std::string(c.control) == "SNEdit1" ? form.serialStart.text
                                                                   : form.serialAddress.text;
        field = c.value;
        const std::string error = SerialNumberFormError(form, chip);
        if (std::string(c.refusedAs).empty()) {
            EXPECT_EQ(error, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so the error must
            // begin with the control and its value as typed.
            EXPECT_EQ(error.rfind(c.refusedAs, 0), 0u) << error;
        }
        // Serial numbers off: nothing of theirs is checked.
        form.serialNumbersOn.checked = false;
        // The bad value is still in its field here, so the empty result comes from the switch
        // alone.
        EXPECT_EQ(SerialNumberFormError(form, chip), "");
    }
}
