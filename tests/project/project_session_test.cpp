// Saving the job of one run and loading it into another, as the window and
// the command line do: what comes back, what a damaged file leaves alone,
// and how every outcome is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chips/family_setup.h"
#include "chips/option_bytes.h"
#include "images/image_test_support.h"
#include "link/channel_state.h"
#include "link/download_mask.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "operations/commands/image_commands.h"
#include "operations/steps/operation_starters.h"
#include "project/project_file.h"
#include "project/project_load.h"
#include "project/project_messages.h"
#include "project/project_save.h"
#include "project/project_test_support.h"
#include "support/engine_access.h"
#include "support/fakes.h"

using namespace korvel;
using namespace korvel::project;
namespace kt = korvel::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One run of the program: its session and the settings controls.
struct ProgramRun {
    // The four fakes are declared before the session because members are built in declaration
    // order and the session is handed references to them. Moving session up would give it objects
    // that do not exist yet.
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    operations::Session session{ports, source, surface, clock};
    operations::SettingsForm form;
    // Bound to the state inside session, so it must follow session. Copying a ProgramRun would
    // leave this reference on the source's state, which is why runs are passed by reference.
    operations::ApplicationState& state = session.state();

    // Puts each run in the same starting state, with no chip chosen, so that whatever a loader
    // holds afterwards came from its preparation or from the file.
    ProgramRun() { operations::ResetChipAndImages(session); }
    // Matches only the end of a panel line, so text in front of the message does not matter. The
    // size test has to come first: for a 2-character line and a 3-character tail, the unsigned 2 -
    // 3 would wrap round and compare would throw.
    bool HasLine(const std::string& tail) const {
        return std::any_of(surface.lines.begin(), surface.lines.end(), [&](const std::string& l) {
            return l.size() >= tail.size() &&
                   l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        });
    }
};

// Gives a tuple of references, not copies, so the chip passed in must outlive the result. Two
// chips are equal only as far as the fields listed here; a new field goes unchecked until it is
// added.
auto ChipFields(const chips::CurrentChip& c) {
    return std::tie(c.name, c.family, c.familyCode, c.modelIndex, c.flashSizeKB, c.nvmSize,
                    c.pageSize, c.pageCount, c.flashStart, c.flashEnd, c.nvmStart, c.nvmEnd,
                    c.optionAreaStart, c.optionAreaEnd, c.optionDataLength, c.settingsSeeds,
                    c.a3Variant, c.chipSelected);
}

// Everything a load may change, to show that a refused one changed nothing.
struct Snapshot {
    // Copies each part by value, so a later change in the run cannot reach the snapshot. A new
    // piece of state that a load can change needs a member here and a check in ExpectUnchanged.
    explicit Snapshot(const ProgramRun& run)
        : chip(run.state.chip), options(run.state.optionBytes), image(run.state.image),
          productName(run.state.productName), modelField(run.state.modelFieldText),
          settings(run.session.settings()), form(run.form) {}
    chips::CurrentChip chip;
    chips::OptionByteBuffer options;
    images::MemoryImage image;
    std::string productName;
    std::string modelField;
    operations::ProgramSettings settings;
    operations::SettingsForm form;
};

void ExpectUnchanged(const Snapshot& before, const ProgramRun& run) {
    EXPECT_EQ(ChipFields(run.state.chip), ChipFields(before.chip));
    EXPECT_EQ(run.state.optionBytes, before.options);
    // Compared inside EXPECT_TRUE so that a mismatch reports a plain false instead of printing
    // image contents.
    EXPECT_TRUE(run.state.image.mainImage == before.image.mainImage);
    EXPECT_EQ(run.state.image.nvmImage, before.image.nvmImage);
    EXPECT_EQ(std::tie(run.state.image.flashCrc, run.state.image.flashAcc, run.state.image.nvmCrc,
                       run.state.image.nvmAcc, run.state.image.imageLoaded,
                       run.state.image.loadedStart, run.state.image.loadedEnd),
              std::tie(before.image.flashCrc, before.image.flashAcc, before.image.nvmCrc,
                       before.image.nvmAcc, before.image.imageLoaded, before.image.loadedStart,
                       before.image.loadedEnd));
    EXPECT_EQ(run.state.productName, before.productName);
    EXPECT_EQ(run.state.modelFieldText, before.modelField);
    EXPECT_EQ(run.session.settings(), before.settings);
    EXPECT_EQ(run.form, before.form);
}

// GoogleTest builds a new fixture object for each test, so each test gets its own dir and fixed
// file names such as "good.pmw" do not meet between tests. Within one test the runs share the
// folder.
class ProjectJob : public ::testing::Test {
public:
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // A chip with object data and NVM data loaded from files, and settings
    // that differ from the design state wherever the file can carry it.
    void PrepareJob(ProgramRun& run, std::string_view chipName, std::uint32_t seed = 1) {
        // An ASSERT in this helper returns from the helper only; the calling test goes on. That is
        // also why PrepareJob has to return void.
        ASSERT_TRUE(operations::SelectChipByName(run.session, chipName));
        // The family's control settings go onto the form before the values below are written, so
        // those values stand. The option byte box further down is toggled from what the family
        // setup left in it.
        operations::ApplyChipControls(
            run.form, chips::ApplyFamilySetup(run.state.chip, run.state.optionBytes).controls);
        const chips::CurrentChip& chip = run.state.chip;
        const std::string flash = PathOf("flash.bin");
        // Fills the whole flash: 32 KiB give 32768 bytes. The seed sets one job's data apart from
        // another's. The same flash.bin is written again by each call, so only the images already
        // in memory keep an earlier job's data.
        kt::WriteBytes(flash, kt::PatternBytes(std::size_t{chip.flashSizeKB} * 1024, seed));
        ASSERT_FALSE(
            operations::LoadObject(run.session, images::LoadKind::Fresh, flash).messageBox);
        if (chip.nvmSize != 0) {
            const std::string nvm = PathOf("nvm.bin");
            kt::WriteBytes(nvm, kt::PatternBytes(chip.nvmSize, seed + 1));
            ASSERT_FALSE(operations::LoadNvmFile(run.session, nvm).messageBox);
        }
        operations::SettingsForm& f = run.form;
        f.serialNumbersOn.checked = true;
        f.serialStart.text = "0x12345678";
        f.serialIncrement.text = "0x05";
        // 0x7FF0 is 16 bytes below the end of a 32 KiB flash (0x8000), so the address fits the
        // smallest chip used here.
        f.serialAddress.text = "0x00007FF0";
        f.serialDecimal.checked = true; // shown in decimal after the load
        f.serialBigEndian.checked = false;
        f.insertDelayMs.value = 500; // travels as 16 x 30 ms: comes back as 480
        f.removeDelayMs.value = 600; // 20 x 30 ms: stays 600
        f.powerUpDelayMs.value = 2000;
        f.powerDownDelayMs.value = 150;
        f.runTimeMs.value = 730;
        f.countLimitOn.checked = true;
        f.countLimit = {5000, true};
        f.autoDetection.checked = true;
        f.stopWhenNotBlank.checked = true;
        f.powerOffWhenDone.checked = false;
        f.runWhenDone.checked = true;
        f.runThenShut.checked = true;
        f.recordChipUid.checked = true;
        // Toggled just before saving, with no operation in between: the file
        // must hold it all the same (SC hides it; its NVM box stands in).
        if (chip.family != chips::ChipFamily::SC)
            f.programOptionByte.checked = !f.programOptionByte.checked;
        // Carried from file to file; only a project sets them.
        run.session.settings().reservedWord = 0x1234;
        // The three carried words all have different values, so a load that swapped two of them
        // would fail the comparison of the settings records.
        run.session.settings().spareChecksum1 = 0x5678;
        run.session.settings().spareChecksum2 = 0x9ABC;
    }

    // NoChip, ChipOnly, LksJob and BadSerialNumber share one signature so that the table of
    // refused saves can hold them as member function pointers. Each stops at a different stage of
    // a complete job.
    void NoChip(ProgramRun&) {}
    // Chooses the chip but loads no object data, so the save gets past the chip check and stops at
    // the missing object file.
    void ChipOnly(ProgramRun& run) {
        ASSERT_TRUE(operations::SelectChipByName(run.session, "LKS32MC088C6Tx"));
    }
    void LksJob(ProgramRun& run) { PrepareJob(run, "LKS32MC088C6Tx"); }
    void BadSerialNumber(ProgramRun& run) {
        LksJob(run);
        // Everything else in the job is valid, so the text is the only reason to refuse. It starts
        // with digits on purpose: a parser that stopped at the first other character would accept
        // it as 12.
        run.form.serialStart.text = "12x";
    }

    // The saving run ends with this function; only the file in dir and the returned bytes remain.
    // EXPECT is used because ASSERT cannot be used in a function that returns a value.
    Bytes SaveGoodFile(const std::string& name) {
        ProgramRun saver;
        PrepareJob(saver, "LKS32MC088C6Tx");
        EXPECT_TRUE(SaveProject(saver.session, saver.form, PathOf(name)).saved);
        return kt::ReadBytes(PathOf(name));
    }

    kt::TempDir dir;
};

TEST_F(ProjectJob, SavedJobLoadsIntoAnotherRunAsItWas) {
    struct Job {
        const char* chip;
        std::size_t fileSize;
    };
    // The sizes are exact, so a change to the file layout shows up here even when saving and
    // loading still agree with each other. For the first chip, 32768 + 1024 = 33792 of the 37526
    // bytes are flash and NVM data.
    const Job jobs[] = {
        {"LKS32MC088C6Tx", 37526},  // 32 KiB, 1 KiB NVM
        {"CPT2816Cxx-A3", 36500},   // 32 KiB, no NVM; the A3 variant flag
        {"SC32F52128LF1G", 135413}, // 128 KiB, 512 bytes of NVM
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.chip);
        ProgramRun saver;
        PrepareJob(saver, job.chip);
        const std::string path = PathOf("job.pmw");
        const ProjectSaveResult saved = SaveProject(saver.session, saver.form, path);
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_EQ(saved.message, "Created Project File : " + path);
        // The whole list of boxes is compared, so a second box, or one left over from the
        // preparation, fails too.
        EXPECT_EQ(saver.surface.boxes, std::vector<std::string>{saved.message});
        EXPECT_TRUE(saver.HasLine(saved.message));
        EXPECT_EQ(std::filesystem::file_size(path), job.fileSize);

        // A new run with no chip and an untouched form, so the values checked below have to come
        // from the file.
        ProgramRun loader;
        const ProjectLoadResult loaded = LoadProject(loader.session, loader.form, path);
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        EXPECT_EQ(loader.surface.boxes, std::vector<std::string>{"Project File Open Success!"});
        // The panel line ends with the date, which can be compared as fixed text because the run
        // uses a fixed clock.
        EXPECT_TRUE(loader.HasLine("Load Dantek Project file of \"" + path + "\" at 2026-12-15"));
        // Success is said once the project's chip is chosen, not before.
        const auto line = [&](const std::string& tail) {
            // Returns the first matching line, or end() when there is none. The checks below
            // depend on how end() compares with other positions.
            return std::find_if(loader.surface.lines.begin(), loader.surface.lines.end(),
                                [&](const std::string& l) { return l.ends_with(tail); });
        };
        // Needed before the order is compared: a missing success line would give end(), which lies
        // after every line, and the next check would pass for the wrong reason. A missing chip
        // line needs no such guard, because end() is not less than any position.
        ASSERT_NE(line("Project File Open Success!"), loader.surface.lines.end());
        EXPECT_LT(line("Chip \"" + saver.state.chip.name + "\" has been selected!"),
                  line("Project File Open Success!"));
        // The first operand guards the arrow: modelChange is read only when it holds a value.
        ASSERT_TRUE(loaded.modelChange && loaded.modelChange->ran);

        const chips::CurrentChip& chip = saver.state.chip;
        EXPECT_EQ(ChipFields(loader.state.chip), ChipFields(chip));
        EXPECT_EQ(loader.state.modelFieldText, chip.name);
        EXPECT_EQ(loader.state.optionBytes, saver.state.optionBytes);
        const images::MemoryImage& a = saver.state.image;
        const images::MemoryImage& b = loader.state.image;
        const std::size_t flashBytes = std::size_t{chip.flashSizeKB} * 1024;
        // Only the chip's own flash range is compared, not the rest of the buffer.
        EXPECT_TRUE(
            std::equal(a.mainImage.begin(), a.mainImage.begin() + flashBytes, b.mainImage.begin()));
        // With nvmSize 0, as for the A3 chip, both ranges are empty and the check passes without
        // reading anything.
        EXPECT_TRUE(
            std::equal(a.nvmImage.begin(), a.nvmImage.begin() + chip.nvmSize, b.nvmImage.begin()));
        EXPECT_TRUE(b.imageLoaded);
        EXPECT_EQ(std::tie(b.flashCrc, b.flashAcc, b.nvmCrc, b.nvmAcc),
                  std::tie(a.flashCrc, a.flashAcc, a.nvmCrc, a.nvmAcc));

        // Taken after the save, so it is the record that went with the file. The one field
        // replaced below is not excused for good: the refresh at the end of the loop starts from
        // the loaded controls and must give the saver's record in full.
        operations::ProgramSettings expected = saver.session.settings();
        expected.includeNvm = loader.session.settings().includeNvm; // the controls carry it
        EXPECT_EQ(loader.session.settings(), expected);

        const operations::SettingsForm& f = loader.form;
        // 500 / 30 is 16.67 and is cut to 16, not rounded to 17, hence 480 and not 510. The delays
        // that follow come back unchanged; 2000 and 730 are no multiples of 30, so they do not
        // travel in 30 ms steps.
        EXPECT_EQ(f.insertDelayMs.value, 480);
        EXPECT_EQ(f.removeDelayMs.value, 600);
        EXPECT_EQ(f.powerUpDelayMs.value, 2000);
        EXPECT_EQ(f.powerDownDelayMs.value, 150);
        EXPECT_EQ(f.runTimeMs.value, 730);
        EXPECT_TRUE(f.serialNumbersOn.checked);
        // 0x12345678 in decimal. The decimal setting reaches the start value only: increment and
        // address stay hexadecimal, and the address comes back with lower-case digits.
        EXPECT_EQ(f.serialStart.text, "305419896");
        EXPECT_EQ(f.serialIncrement.text, "0x05");
        EXPECT_EQ(f.serialAddress.text, "0x00007ff0");
        EXPECT_TRUE(f.serialDecimal.checked);
        EXPECT_FALSE(f.serialBigEndian.checked);
        EXPECT_TRUE(f.countLimitOn.checked);
        EXPECT_EQ(f.countLimit.value, 5000);
        // Compared with the saver's box instead of a fixed value, because PrepareJob toggles
        // whatever the family setup chose.
        EXPECT_EQ(f.programOptionByte.checked, saver.form.programOptionByte.checked);
        EXPECT_TRUE(f.recordChipUid.checked);

        // Read again, the loaded controls give the record that was saved.
        operations::SettingsForm again = loader.form;
        // Starts from the loaded record, so fields without a control, such as reservedWord, keep
        // the values the file brought.
        operations::ProgramSettings reread = loader.session.settings();
        ASSERT_TRUE(operations::RefreshSettings(again, chip.family, reread).ok());
        EXPECT_EQ(reread, saver.session.settings());
    }
}

// "Record chip UID" travels in a header flag that older files leave 0: such
// a file turns it off, whatever the window had.
TEST_F(ProjectJob, RecordChipUidIsKeptAndAFileWithoutItTurnsItOff) {
    for (const bool saved : {true, false}) {
        ProgramRun saver;
        PrepareJob(saver, "LKS32MC088C6Tx");
        saver.form.recordChipUid.checked = saved;
        ASSERT_TRUE(SaveProject(saver.session, saver.form, PathOf("uid.pmw")).saved);
        // Masks out the one bit, so other flags in the same header byte do not affect the check.
        EXPECT_EQ(kt::ReadBytes(PathOf("uid.pmw"))[header::kDisplayFlags] & kFlagRecordChipUid,
                  saved ? kFlagRecordChipUid : 0);

        ProgramRun loader;
        // Both the control and the settings record start with the opposite value. A load that left
        // either of them alone would therefore fail, in both passes of the loop.
        loader.form.recordChipUid.checked = !saved;
        loader.session.settings().readChipUid = !saved;
        ASSERT_TRUE(LoadProject(loader.session, loader.form, PathOf("uid.pmw")).ok());
        EXPECT_EQ(loader.form.recordChipUid.checked, saved);
        EXPECT_EQ(loader.session.settings().readChipUid, saved);
    }
}

TEST_F(ProjectJob, TwoSavesDifferOnlyInTheirRandomPartsAndBothLoad) {
    ProgramRun saver;
    PrepareJob(saver, "LKS32MC088C6Tx");
    ASSERT_TRUE(SaveProject(saver.session, saver.form, PathOf("a.pmw")).saved);
    ASSERT_TRUE(SaveProject(saver.session, saver.form, PathOf("b.pmw")).saved);
    const Bytes a = kt::ReadBytes(PathOf("a.pmw"));
    const Bytes b = kt::ReadBytes(PathOf("b.pmw"));
    // The sizes must agree first: the comparisons below give std::equal no end for the second
    // file, so a shorter one would be read past its end.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + header::kPad, b.begin())) << "the header";
    EXPECT_FALSE(
        std::equal(a.begin() + header::kPad, a.begin() + header::kSize, b.begin() + header::kPad))
        << "the pads";

    // From here on the decoded contents are compared, not the raw file bytes, which may differ
    // although the job is the same.
    const ProjectReadResult ra = ReadProject(a);
    const ProjectReadResult rb = ReadProject(b);
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_EQ(ra.contents.header, rb.contents.header);
    EXPECT_TRUE(std::ranges::equal(ra.contents.flash(), rb.contents.flash()));
    EXPECT_TRUE(std::ranges::equal(ra.contents.nvm(), rb.contents.nvm()));
    // Within the setup block only the chip block's random byte and word, the
    // 64 random bytes and the CRC and sum over them differ.
    std::set<std::size_t> differ;
    for (std::size_t i = 0; i < kSettingsSectionSize; ++i)
        if (ra.contents.settingsSection[i] != rb.contents.settingsSection[i]) differ.insert(i);
    for (const std::size_t i : differ) {
        // The chip block starts at byte 4 of the section, so its random byte is byte 10 and its
        // random word bytes 14 and 15. The 64 random bytes are 304 to 367, and the CRC and sum
        // take the last four bytes before 512.
        const bool random = i == 4 + 6 || i == 4 + 10 || i == 4 + 11 || (i >= 304 && i < 368) ||
                            (i >= 508 && i < 512);
        EXPECT_TRUE(random) << "setup block byte " << i;
    }
    // The exact set of differing bytes cannot be required, since two random bytes agree by chance
    // about once in 256 times. Three bytes together almost never do, so one difference among them
    // shows that the random part was renewed.
    EXPECT_TRUE(differ.count(304) + differ.count(305) + differ.count(306) > 0);

    for (const char* name : {"a.pmw", "b.pmw"}) {
        ProgramRun loader;
        EXPECT_TRUE(LoadProject(loader.session, loader.form, PathOf(name)).ok()) << name;
    }
}

// A run with another job on screen takes a refused file without a trace
// beyond the report.
TEST_F(ProjectJob, RefusedFileChangesNothing) {
    const Bytes good = SaveGoodFile("good.pmw");
    // Works on a copy, so good stays intact for the other cases. Flipping one bit changes the byte
    // whatever its value was.
    const auto changed = [&](std::size_t at) {
        Bytes file = good;
        file[at] ^= 0x01;
        return file;
    };
    // Builds the file from a run whose state was altered beforehand, so the wrong value is encoded
    // as part of the job instead of being damaged afterwards. The seeded random source makes the
    // bytes repeatable.
    const auto crafted = [&](auto change) {
        ProgramRun other;
        PrepareJob(other, "LKS32MC088C6Tx");
        change(other);
        operations::SettingsForm form = other.form;
        EXPECT_TRUE(
            operations::RefreshSettings(form, other.state.chip.family, other.session.settings())
                .ok());
        kt::SeededRandom random(3);
        return EncodeProject(other.state, other.session.settings(), form, random);
    };
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    const std::string corrupted(kCorrupted);
    // The offsets fit the good LKS file only: settings from 2407, the tag at 3431 (2407 + 1024),
    // flash from 3435. A change to the layout moves them. The damaged tag matters most: by then
    // the settings have been read as good, yet none of them may have been applied. The last case
    // asks for 8192 KiB, twice the limit.
    const std::vector<Case> cases = {
        {"foreign magic", changed(5), std::string(kNotProjectFile)},
        {"damaged \"MFM\" tag, after a good settings section", changed(3431), corrupted},
        {"changed flash byte", changed(3435 + 100), corrupted},
        {"changed settings byte", changed(2407 + 90), corrupted},
        {"ends early", Bytes(good.begin(), good.begin() + 30000), corrupted},
        {"not a byte of it", Bytes{}, std::string(kNotProjectFile)},
        {"unknown chip", crafted([](ProgramRun& r) { r.state.chip.name = "LKS99"; }), corrupted},
        {"chip block flash above 4 MiB",
         crafted([](ProgramRun& r) { r.state.chip.flashSizeKB = 8192; }), corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("damaged.pmw");
        kt::WriteBytes(path, c.file);
        ProgramRun loader;
        // Another chip and another seed than the file's, so any part that slipped through from the
        // file would differ from the snapshot.
        PrepareJob(loader, "SC32F52128LF1G", 7);
        // Leaves only the boxes of the load itself to be compared; the snapshot is likewise taken
        // after the preparation is complete.
        loader.surface.boxes.clear();
        const Snapshot before(loader);

        const ProjectLoadResult result = LoadProject(loader.session, loader.form, path);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(loader.surface.boxes, std::vector<std::string>{c.message});
        EXPECT_TRUE(loader.HasLine(c.message));
        ExpectUnchanged(before, loader);
    }
}

TEST_F(ProjectJob, FileThatCannotBeReadIsNamedWithTheReason) {
    ProgramRun loader;
    const std::string path = PathOf("missing.pmw");
    const ProjectLoadResult result = LoadProject(loader.session, loader.form, path);
    EXPECT_EQ(result.status, ProjectStatus::FileUnreadable);
    // rfind with position 0 tests whether the message starts with this text. The reason after the
    // colon is left open, since its wording is not fixed here.
    EXPECT_EQ(result.message.rfind("File \"" + path + "\" was not loaded: ", 0), 0u)
        << result.message;
    EXPECT_EQ(loader.surface.boxes, std::vector<std::string>{result.message});
    EXPECT_FALSE(loader.state.chip.chipSelected);
}

// Started with a project on the command line: the result goes to the
// information panel only.
TEST_F(ProjectJob, CommandLineLoadReportsInThePanelOnly) {
    const Bytes good = SaveGoodFile("good.pmw");
    Bytes bad = good;
    // Byte 100 lies beyond the magic, so the file is still recognised as a project and reported as
    // corrupted, unlike one with byte 5 changed.
    bad[100] ^= 0x01;
    kt::WriteBytes(PathOf("bad.pmw"), bad);
    const std::pair<const char*, const char*> cases[] = {
        {"good.pmw", "Project File Open Success!"},
        {"bad.pmw", "Project File Data Has Been Corrupted!"},
        {"missing.pmw", "was not loaded: "},
    };
    for (const auto& [name, text] : cases) {
        ProgramRun loader;
        const ProjectLoadResult result =
            LoadProject(loader.session, loader.form, PathOf(name), {.panelOnly = true});
        // Searches for a part of the message because the text for the missing file also contains
        // its path and a reason. The message is still returned to the caller although no box is
        // shown.
        EXPECT_NE(result.message.find(text), std::string::npos) << name;
        EXPECT_TRUE(loader.surface.boxes.empty()) << name;
        EXPECT_TRUE(loader.HasLine(result.message)) << name;
    }
}

TEST_F(ProjectJob, SaveThatCannotGoAheadSaysWhyAndLeavesTheFile) {
    struct Case {
        const char* what;
        void (ProjectJob::*prepare)(ProgramRun&);
        std::string file;
        std::string message;
    };
    const std::string existing = PathOf("existing.pmw");
    const std::string missingFolder = PathOf("no-such-folder") + "/job.pmw";
    const Case cases[] = {
        {"no chip", &ProjectJob::NoChip, existing, "未选择芯片型号！"},
        {"no object data", &ProjectJob::ChipOnly, existing, "未加载目标文件！"},
        {"serial number not a number", &ProjectJob::BadSerialNumber, existing,
         "序列号1初值：\"12x\" 不是数字！"},
        {"folder missing", &ProjectJob::LksJob, missingFolder,
         "File \"" + missingFolder + "\" was not saved: the folder \"" + PathOf("no-such-folder") +
             "\" does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so the check for "old" below shows that a refused save
        // neither emptied nor replaced the file that was there.
        kt::WriteText(existing, "old");
        ProgramRun saver;
        (this->*c.prepare)(saver);
        saver.surface.boxes.clear();
        const ProjectSaveResult result = SaveProject(saver.session, saver.form, c.file);
        EXPECT_FALSE(result.saved);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(saver.surface.boxes, std::vector<std::string>{c.message});
        EXPECT_EQ(kt::ReadText(existing), "old");
        // The save must not create the missing folder on its own to make room for the file.
        EXPECT_FALSE(std::filesystem::exists(missingFolder));
    }
}

// Option bytes set with the wizard are part of the job: a load brings them
// back over the family's defaults, and the next download sends them.
TEST_F(ProjectJob, OptionBytesComeBackAndTravelInTheNextDownload) {
    for (const char* chipName : {"LKS32MC088C6Tx", "CPT2816Cxx-A3", "SC32F52128LF1G"}) {
        SCOPED_TRACE(chipName);
        ProgramRun saver;
        PrepareJob(saver, chipName);
        // A reference into the run's state, so the changes below reach what SaveProject writes.
        // They come after PrepareJob because the family setup there is handed the same buffer.
        chips::OptionByteBuffer& options = saver.state.optionBytes;
        chips::SetWithComplement(options, chips::kOptRdp, chips::kOptNRdp, chips::kRdpOn);
        chips::SetAllWriteProtection(options, 0x0F);
        options[40] = 0x5A;  // past the record, still among the 128 that travel
        options[127] = 0xA5; // the last of them
        // Copied before the save, so the later checks compare with what was set here and not with
        // whatever the buffer holds afterwards.
        const chips::OptionByteBuffer saved = options;
        const std::string path = PathOf("options.pmw");
        ASSERT_TRUE(SaveProject(saver.session, saver.form, path).saved);
        const ProjectReadResult file = ReadProject(kt::ReadBytes(path));
        ASSERT_TRUE(file.ok());
        // The option bytes take bytes 112 to 239 of the setup block: options[40] is at 152 and
        // options[127] at 239. The download payload is checked at the same place below.
        const auto keptOptions = file.contents.setupBlock().subspan<112, 128>();
        ASSERT_TRUE(std::equal(keptOptions.begin(), keptOptions.end(), saved.begin()));

        ProgramRun loader;
        ASSERT_TRUE(LoadProject(loader.session, loader.form, path).ok());
        EXPECT_EQ(loader.state.optionBytes, saved);

        loader.ports.openable["P1"] = true;
        ASSERT_TRUE(loader.ports.open(0, "P1"));
        // Marks the link as connected directly through the test access, so no connection exchange
        // has to be played through the fake port. The job is then frozen before the download
        // starts.
        operations::EngineTestAccess::Channel(loader.session.engine(), 0).link.connected = true;
        loader.session.FreezeJob();
        operations::StartDownload(loader.session, 0);
        // Exactly one write is expected, so the frame decoded below is the download itself.
        ASSERT_EQ(loader.ports.writes.size(), 1u);
        Bytes wire = loader.ports.writes[0].second;
        std::size_t count = wire.size();
        Bytes packet(link::kChannelPacketBufferSize);
        std::size_t decoded = 0;
        // The packet buffer is given its full size beforehand; decoded tells how much of it was
        // filled, and 0 is the result for a good frame.
        ASSERT_EQ(link::DecodeFrame(wire, count, packet, decoded), 0);
        ASSERT_EQ(decoded, link::kPacketHeaderSize + link::kDownloadPayload + link::kPacketCrcSize);
        Bytes payload(packet.begin() + link::kPayloadOffset,
                      packet.begin() + link::kPayloadOffset + link::kDownloadPayload);
        // Applying the mask to the masked payload brings back the plain bytes, which can then be
        // compared with those in the project file.
        link::MaskDownloadPayload(payload, 0);
        const auto sent = std::span(payload).subspan<112, 128>();
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), keptOptions.begin()))
            << "the download's option region is the saved job's";
    }
}

// The range the object file brought stays with the job: a project saved
// again after a load names it, not 0x00000000 .. 0x00000000.
TEST_F(ProjectJob, LoadedRangeSurvivesALoadAndTheNextSave) {
    ProgramRun saver;
    PrepareJob(saver, "LKS32MC088C6Tx");
    const images::MemoryImage& original = saver.state.image;
    // Without this, a load that lost the range would compare 0 with 0 and the test would prove
    // nothing.
    ASSERT_NE(original.loadedEnd, 0u);
    ASSERT_TRUE(SaveProject(saver.session, saver.form, PathOf("first.pmw")).saved);

    ProgramRun loader;
    ASSERT_TRUE(LoadProject(loader.session, loader.form, PathOf("first.pmw")).ok());
    EXPECT_EQ(std::tie(loader.state.image.loadedStart, loader.state.image.loadedEnd),
              std::tie(original.loadedStart, original.loadedEnd));

    // The loader never read an object file itself, so the range in the second project can only
    // have come through the first one.
    ASSERT_TRUE(SaveProject(loader.session, loader.form, PathOf("again.pmw")).saved);
    const ProjectReadResult again = ReadProject(kt::ReadBytes(PathOf("again.pmw")));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.contents.header.loadedStart, original.loadedStart);
    EXPECT_EQ(again.contents.header.loadedEnd, original.loadedEnd);
}

} // namespace
