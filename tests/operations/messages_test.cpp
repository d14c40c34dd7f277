/*
 * Checks what the operator gets to see of a result: its text, the log line, the gauge, the beep
 * and the panels. The fixture builds one engine on fakes, so output lands in a recording surface
 * and the time is fixed at 12:34:56. Tests set a channel's state through EngineTestAccess, call
 * the engine, then compare channel, surface and log.
 */
#include <gtest/gtest.h>

#include "operations/engine/engine.h"
#include "operations/engine/result_codes.h"
#include "support/engine_access.h"
#include "support/fakes.h"

using namespace korvel;
namespace kt = korvel::testing;

TEST(ResultMessage, TableAndGenericText) {
    struct Case {
        std::uint8_t code;
        const char* text;
    };
    // Codes without a text of their own get the generic one, with a 0 put before the decimal
    // value: 0x15 is 21 and reads 021(0x15), 0xC8 is 200 and reads 0200(0xc8).
    const Case cases[] = {
        {0x00, "操作成功！"},
        {0x06, "操作成功！"},
        {0x23, "数据包校验错误！"},
        {0x2A, "数据包错误！"},
        {0x4F, "写Option Byte出错！"},
        {0x51, "Flash的大小与芯片不匹配"},
        {0xE0, "串口通讯错误！"},
        {0x15, "操作失败！错误代码: 021(0x15)！"},
        {0xC8, "操作失败！错误代码: 0200(0xc8)！"},
        {0x07, "操作失败！错误代码: 07(0x07)！"},
        {0x20, "操作失败！错误代码: 032(0x20)！"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operations::ResultMessage(c.code), c.text) << +c.code;
}

class Messages : public ::testing::Test {
protected:
    // The fakes come before the engine because it is constructed from them.
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    operations::Engine engine{ports, source, surface, clock};
};

TEST_F(Messages, ReportResultEndsTheOperation) {
    auto& ch = operations::EngineTestAccess::Channel(engine, 2).operation;
    ch.busy = true;
    ch.currentOperation = 21;
    ch.autoSequence = true;
    operations::EngineTestAccess::Channel(engine, 2).link.timeoutTicks = 300;
    // Starts well short of the end, so the jump to 32 must come from the report.
    engine.SetGauge(2, {.position = 3, .maximum = 32});

    engine.ReportResult(0x06, 2);
    EXPECT_FALSE(ch.busy);
    EXPECT_EQ(ch.currentOperation, 0xF0);
    EXPECT_EQ(engine.channel(2).link.timeoutTicks, 0);
    EXPECT_FALSE(ch.autoSequence);
    EXPECT_EQ(surface.gauges[2].position, 32);
    EXPECT_EQ(surface.gauges[2].colour, operations::GaugeColour::Blue);
    EXPECT_EQ(surface.beeps, 1);
    EXPECT_EQ(surface.lines.back(), "> 12:34:56 Channel 3: 操作成功！");

    // The beep count stays at 1 below: a failure turns the gauge red but makes no sound.
    engine.ReportResult(0x15, 2);
    EXPECT_EQ(surface.gauges[2].colour, operations::GaugeColour::Red);
    EXPECT_EQ(surface.beeps, 1);
    EXPECT_EQ(surface.lines.back(), "> 12:34:56 Channel 3: 操作失败！错误代码: 021(0x15)！");
}

TEST_F(Messages, LineFormsPanelsAndClear) {
    engine.GeneralMessage("hello");
    engine.PlainLine("...........................................");
    engine.ChannelMessage("x", 7);
    EXPECT_EQ(
        engine.log().lines(),
        (std::vector<std::string>{"> 12:34:56 hello", "...........................................",
                                  "> 12:34:56 Channel 8: x"}));
    engine.ShowOnlineCount(42);
    EXPECT_EQ(surface.panels[3], "联机计数器：42");
    EXPECT_EQ(engine.statusPanel(0), "文件校验和：");
    engine.SetGauge(1, {.position = 5, .maximum = 5});
    engine.ClearInformation();
    EXPECT_TRUE(engine.log().lines().empty());
    EXPECT_TRUE(surface.lines.empty());
    EXPECT_EQ(engine.gauge(1).position, 5) << "clearing leaves gauges alone";
}

TEST_F(Messages, UndecodableReplyOnAConnectedChannelIsReported) {
    operations::EngineTestAccess::Channel(engine, 0).link.connected = true;
    operations::EngineTestAccess::Channel(engine, 0).operation.busy = true;
    // These bytes form no valid packet; the channel must be released, not left busy.
    engine.onBytesReceived(0, std::vector<std::uint8_t>{0xC0, 1, 2, 3, 0xC0});
    EXPECT_FALSE(engine.channel(0).operation.busy);
    EXPECT_EQ(surface.lines.back(), "> 12:34:56 Channel 1: 数据包错误！");
}
