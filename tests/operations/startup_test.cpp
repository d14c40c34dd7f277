/*
 * Drives the first showing of the main window against fake ports, a recording surface and a
 * recording view. RunFirstShowing writes the greeting, resets the chip state, lists the ports,
 * chooses the gauge layout and looks for the firmware file, then starts the discovery timer.
 * Discovery itself stays pending until RunPendingDiscovery is called, so nothing is opened or sent
 * during start-up. The tests compare three results of the same run: the session's state, what the
 * view was handed, and the returned StartupState.
 */
#include "operations/commands/startup.h"

#include <gtest/gtest.h>

#include "chips/chip_selection.h"
#include "support/engine_access.h"
#include "support/fakes.h"

namespace korvel::operations {
namespace {

using testing::FakePorts;
using testing::FakePortSource;
using testing::FixedClock;
using testing::RecordingSurface;

// Records the window's steps as words, and the information panel's line count
// at the time of each, so the interleaving with the engine's lines shows.
class RecordingView : public StartupView {
public:
    // Keeps a reference, so the surface must outlive the view; the fixture and the per-case
    // objects declare the surface first for that.
    explicit RecordingView(const RecordingSurface& surface) : surface_(surface) {}
    std::vector<std::string> steps;
    GaugeLayout layout;
    chips::ChipStartupState reset;

    void selectFirstSettingsPage() override { Record("page"); }
    void hideNvmTab() override { Record("nvm-tab"); }
    void resetChipState(const chips::ChipStartupState& r) override {
        reset = r;
        Record("chip");
    }
    void applyGaugeLayout(const GaugeLayout& l) override {
        layout = l;
        Record("gauges");
    }
    void startDiscoveryTimer() override { Record("timer2"); }

private:
    void Record(const std::string& step) {
        // Gives entries such as "chip@1": the chip reset came when one line had been written.
        // Moving a step across a log line changes its number even if the order of steps stays the
        // same.
        steps.push_back(step + "@" + std::to_string(surface_.lines.size()));
    }
    const RecordingSurface& surface_;
};

class StartupTest : public ::testing::Test {
protected:
    // Declaration order matters: the session is built from the four objects above it, and `engine`
    // and `application` are taken from the session. Moving one of them up would use an object not
    // yet constructed.
    FakePorts ports;
    FakePortSource source;
    RecordingSurface surface;
    FixedClock clock;
    Session session{ports, source, surface, clock};
    Engine& engine = session.engine();
    RecordingView view{surface};
    ApplicationState& application = session.state();

    // Stands in for the program's launch. The file check answers with `firmwarePresent` and notes
    // each name it is asked for; `askedFor` keeps growing if a test calls Run more than once.
    StartupState Run(bool firmwarePresent, std::vector<std::string> parameters = {}) {
        StartupInputs in;
        in.programDirectory = "/opt/korvel/";
        in.parameters = std::move(parameters);
        in.fileExists = [this, firmwarePresent](std::string_view name) {
            askedFor.emplace_back(name);
            return firmwarePresent;
        };
        return RunFirstShowing(session, view, in);
    }
    std::vector<std::string> askedFor;
};

TEST_F(StartupTest, StepsRunInOrderAndWriteTheStartupLines) {
    source.ports = {"/dev/ttyUSB1", "/dev/ttyUSB0"};
    const StartupState state = Run(false);

    // The blank line is written between the page step and the tab step. The greeting and the
    // missing-file line both come after the gauges, so the timer starts at three lines.
    EXPECT_EQ(view.steps,
              (std::vector<std::string>{"page@0", "nvm-tab@1", "chip@1", "gauges@1", "timer2@3"}));
    EXPECT_EQ(surface.lines,
              (std::vector<std::string>{"", "> 12:34:56 Hello Korvel200QMT User! ------ 2026-12-15",
                                        "> 12:34:56 File of \"KorvelQMT.FWR\" not Found!"}));
    EXPECT_TRUE(surface.boxes.empty()) << "nothing modal holds the start-up";
    EXPECT_EQ(surface.notices, std::vector<std::string>{"文件\"KorvelQMT.FWR\"没有找到，请确认！"});
    EXPECT_EQ(askedFor, std::vector<std::string>{"KorvelQMT.FWR"});
    EXPECT_FALSE(state.firmwareFilePresent);
    EXPECT_EQ(state.programDirectory, "/opt/korvel/");
    // The port list reached the window, sorted, before any discovery.
    EXPECT_EQ(surface.portList, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // Discovery is marked as due but has not begun: no byte is written and no channel is open when
    // the first showing returns.
    EXPECT_TRUE(engine.link().discoveryPending);
    EXPECT_TRUE(ports.writes.empty());
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(ports.isOpen(c));
}

TEST_F(StartupTest, ChipStateIsResetInTheStateTheWindowShows) {
    // Each value is set to something other than its reset state, so a reset that skipped one would
    // show.
    application.chip.chipSelected = true;
    application.chip.family = chips::ChipFamily::SC;
    application.image.imageLoaded = true;
    Run(true);
    EXPECT_FALSE(application.chip.chipSelected);
    EXPECT_EQ(application.chip.family, chips::ChipFamily::CPT);
    EXPECT_FALSE(application.image.imageLoaded);
    EXPECT_EQ(application.modelFieldText, chips::kModelFieldPlaceholder);
    EXPECT_EQ(application.windowCaption, "Korvel200CPT Programmer Wizard");
    // The window is handed the same reset it must show.
    EXPECT_EQ(view.reset.modelFieldText, application.modelFieldText);
    // Run names no initial family, so the view must get the same controls as a reset called
    // without arguments.
    EXPECT_EQ(view.reset.controls, chips::ResetChipState().controls);
}

// A family chosen at start-up takes CPT's place in the reset: the caption and
// the chip selection list are that family's from the first showing on.
TEST_F(StartupTest, ChipStateIsResetToTheFamilyChosenAtStartup) {
    using chips::ChipFamily;
    struct Case {
        ChipFamily family;
        const char* caption;
        std::size_t models;
        const char* firstModel;
    };
    // The trailing spaces in some model names belong to the list's texts and are compared as they
    // stand.
    for (const Case& k :
         {Case{ChipFamily::LKS, "Korvel200LKS Programmer Wizard", 22, "LKS32MC088C6Tx "},
          Case{ChipFamily::CPT, "Korvel200CPT Programmer Wizard", 7, "CPT2816QN24-A1"},
          Case{ChipFamily::FG, "Korvel200FG Programmer Wizard", 2, "FG8190F48xx "},
          Case{ChipFamily::SC, "Korvel200SC Programmer Wizard", 36, "SC32F5232JV1G"}}) {
        SCOPED_TRACE(k.caption);
        ApplicationState& started = application;
        // The state starts in a family other than the wanted one: SC before LKS, LKS before the
        // rest. A start-up that left the family alone would therefore fail.
        started.chip.family = k.family == ChipFamily::LKS ? ChipFamily::SC : ChipFamily::LKS;
        StartupInputs in;
        in.initialFamily = k.family;
        in.fileExists = [](std::string_view) { return true; };
        RunFirstShowing(session, view, in);

        EXPECT_EQ(started.chip.family, k.family);
        EXPECT_FALSE(started.chip.chipSelected);
        EXPECT_EQ(started.windowCaption, k.caption);
        EXPECT_EQ(started.modelFieldText, chips::kModelFieldPlaceholder);
        EXPECT_EQ(view.reset.windowCaption, k.caption);
        EXPECT_EQ(view.reset.chip.family, k.family);
        // The dialog is built from the state start-up left, so its list shows the family the user
        // would really get.
        const chips::ChipSelection dialog(started.chip);
        EXPECT_EQ(dialog.family(), k.family);
        // Must be an ASSERT: with an empty list the next line would index past the end.
        ASSERT_EQ(dialog.items().size(), k.models);
        EXPECT_EQ(dialog.items()[0], k.firstModel);
    }
}

TEST_F(StartupTest, FirmwareFilePresentWritesNoLineAndNoBox) {
    const StartupState state = Run(true);
    EXPECT_TRUE(state.firmwareFilePresent);
    // What remains is the blank line and the greeting.
    EXPECT_EQ(surface.lines.size(), 2u);
    EXPECT_TRUE(surface.boxes.empty());
}

TEST_F(StartupTest, ChannelStateIsClearedBeforeThePortsAreListed) {
    // Plants leftovers of an earlier run through the test access. Start-up must wipe both the
    // engine-wide device count and the per-channel flags.
    EngineTestAccess::Link(engine).devicesFound = 3;
    operations::EngineTestAccess::Channel(engine, 2).link.connected = true;
    operations::EngineTestAccess::Channel(engine, 2).operation.busy = true;
    Run(true);
    EXPECT_EQ(engine.link().devicesFound, 0);
    EXPECT_FALSE(engine.channel(2).link.connected);
    EXPECT_FALSE(engine.channel(2).operation.busy);
}

TEST_F(StartupTest, ChannelCountAndGaugeLayoutFollowTheListedPorts) {
    struct Case {
        int ports;
        int channels;
        int memoHeight;
    };
    // Up to four ports give four channels and a fifth switches to eight, where it stays: nine
    // ports still give eight. The taller memo goes with the four-gauge layout.
    for (const Case& k : {Case{0, 4, 356}, Case{3, 4, 356}, Case{4, 4, 356}, Case{5, 8, 278},
                          Case{6, 8, 278}, Case{9, 8, 278}}) {
        // Each case gets its own ports, surface and session, so a channel count chosen in one case
        // cannot carry over; the fixed clock is shared.
        FakePorts p;
        FakePortSource s;
        RecordingSurface sf;
        Session fresh(p, s, sf, clock);
        Engine& e = fresh.engine();
        RecordingView v(sf);
        for (int i = 0; i < k.ports; ++i)
            s.ports.push_back("/dev/ttyUSB" + std::to_string(i));
        StartupInputs in;
        in.fileExists = [](std::string_view) { return true; };
        const StartupState state = RunFirstShowing(fresh, v, in);
        EXPECT_EQ(e.link().channelCount, k.channels) << k.ports << " ports";
        EXPECT_EQ(v.layout.channelCount, k.channels) << k.ports << " ports";
        EXPECT_EQ(v.layout.infoMemoHeight, k.memoHeight) << k.ports << " ports";
        // The returned layout and the one the view applied must be the same.
        EXPECT_EQ(state.gaugeLayout, v.layout);
    }
}

TEST(GaugeLayout, FourAndEightChannelPositions) {
    const GaugeLayout four = GaugeLayoutFor(4);
    EXPECT_EQ(four.visibleGauges, 4);
    EXPECT_EQ(four.infoMemoHeight, 356);
    // Gauges are 19 apart and the lowest is at 450 in both layouts, so the first sits at 450 - 3 *
    // 19 = 393 for four and 450 - 7 * 19 = 317 for eight. The four-channel check reads just the
    // first four tops.
    EXPECT_EQ((std::vector<int>(four.gaugeTops.begin(), four.gaugeTops.begin() + 4)),
              (std::vector<int>{393, 412, 431, 450}));
    const GaugeLayout eight = GaugeLayoutFor(8);
    EXPECT_EQ(eight.visibleGauges, 8);
    EXPECT_EQ(eight.infoMemoHeight, 278);
    EXPECT_EQ((std::vector<int>(eight.gaugeTops.begin(), eight.gaugeTops.end())),
              (std::vector<int>{317, 336, 355, 374, 393, 412, 431, 450}));
}

TEST_F(StartupTest, CommandLineKeepsTheFirstParameterAsProjectName) {
    EXPECT_FALSE(Run(true).commandLine.flag);
    // The path contains a space and must arrive whole, as parameters come already split. The
    // second parameter does not alter the project name.
    const StartupState state = Run(true, {"/jobs/line 3.pmw", "--extra"});
    EXPECT_TRUE(state.commandLine.flag);
    EXPECT_EQ(state.commandLine.projectName, "/jobs/line 3.pmw");
}

TEST_F(StartupTest, PendingDiscoveryRunsOnceAfterTheTimer) {
    source.ports = {"/dev/ttyUSB0"};
    // The port has to be marked openable, as discovery must open it before it can write to it.
    ports.openable["/dev/ttyUSB0"] = true;
    Run(true);
    EXPECT_TRUE(engine.RunPendingDiscovery());
    ASSERT_EQ(ports.writes.size(), 1u);
    EXPECT_EQ(ports.writes[0].first, 0);
    // The first call used up the pending mark, so a second one returns false and sends nothing
    // more.
    EXPECT_FALSE(engine.RunPendingDiscovery());
    EXPECT_EQ(ports.writes.size(), 1u);
}

} // namespace
} // namespace korvel::operations
