// "只编程有效数据块": which 4 KiB blocks programming and verification send,
// and where each step goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/serial_number_form.h"
#include "operations/commands/job.h"

namespace korvel::operations {
namespace {

struct Case {
    std::string name;
    chips::ChipFamily family;
    std::vector<std::size_t> dataAt;   // byte offsets holding a non-erased byte
    std::optional<std::uint32_t> snAt; // on-line serial number's address
    std::vector<bool> sent;            // per 4 KiB block of the 32 KiB chip
};

Job JobOf(const Case& c) {
    Job job;
    job.chip.family = c.family;
    job.chip.flashSizeKB = 32;
    const std::uint8_t erased = c.family == chips::ChipFamily::FG ? 0x00 : 0xFF;
    job.mainImage.assign(32 * 1024, erased);
    for (const std::size_t at : c.dataAt)
        job.mainImage[at] = 0x5A;
    if (c.snAt) {
        job.onlineSerial = true;
        job.settings.snEnable = images::kSnEnabled;
        job.settings.snAddress = *c.snAt;
    }
    return job;
}

TEST(DataBlocksOnly, TheBlocksSentAreThoseHoldingDataOrTheSerialNumber) {
    const std::vector<Case> cases = {
        {"first and last byte of blocks",
         chips::ChipFamily::LKS,
         {0, 3 * 4096 + 4095},
         {},
         {true, false, false, true, false, false, false, false}},
        {"0xFF is blank, 0x00 is data",
         chips::ChipFamily::CPT,
         {},
         {},
         std::vector<bool>(8, false)},
        {"FG: 0x00 is blank",
         chips::ChipFamily::FG,
         {5 * 4096 + 7},
         {},
         {false, false, false, false, false, true, false, false}},
        {"serial number in a blank block",
         chips::ChipFamily::SC,
         {0},
         0x6000,
         {true, false, false, false, false, false, true, false}},
        {"serial number across two blocks",
         chips::ChipFamily::LKS,
         {},
         0x1FFE,
         {false, true, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SentBlocksOf(JobOf(c)), c.sent) << c.name;
    }
    // A CPT image with data of 0x00 in it: 0x00 is data there.
    Case zero{"", chips::ChipFamily::CPT, {}, {}, {}};
    Job job = JobOf(zero);
    job.mainImage[2 * 4096] = 0x00;
    EXPECT_TRUE(SentBlocksOf(job)[2]);
}

TEST(DataBlocksOnly, StepsGoOnAtTheNextBlockSent) {
    Job job = JobOf({"", chips::ChipFamily::LKS, {4096, 6 * 4096}, {}, {}});
    // Every block without the box: the steps go through 0, 4, 8, ...
    EXPECT_EQ(job.NextSentBlock(0), 0);
    EXPECT_EQ(job.NextSentBlock(4), 4);
    job.sentBlocks = SentBlocksOf(job);
    EXPECT_EQ(job.NextSentBlock(0), 4);
    EXPECT_EQ(job.NextSentBlock(8), 24);
    EXPECT_EQ(job.NextSentBlock(28), 32); // past the last: the step is done
}

} // namespace
} // namespace korvel::operations
