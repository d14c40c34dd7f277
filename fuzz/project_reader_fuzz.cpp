// Feeds arbitrary bytes to the project reader, as they are and once more with
// the byte sum made good where the layout puts it (so that the checks behind
// the sum and the apply step see the bytes too). What the reader accepts must
// write back to the same contents and apply to a session without a write
// outside the images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "link/byte_order.h"
#include "operations/commands/image_commands.h"
#include "project/masked_runs.h"
#include "project/project_file.h"
#include "project/project_load.h"
#include "tests/support/fakes.h"

namespace {

namespace project = korvel::project;
namespace operations = korvel::operations;
namespace kt = korvel::testing;

class CountingRandom final : public operations::RandomSource {
public:
    std::uint8_t Byte() override { return static_cast<std::uint8_t>(next_++ % 255); }
    std::uint16_t Word() override { return static_cast<std::uint16_t>(next_++ % 65535); }

private:
    unsigned next_ = 0;
};

// Where the sum stands when every tag is right; 0 when the bytes end first.
std::size_t SumPosition(std::span<const std::uint8_t> file) {
    if (file.size() < project::kFlashAt) return 0;
    const std::size_t flash = korvel::link::GetLe32(file, project::header::kFlashBytes);
    if (flash > project::kMaxFlashBytes) return 0;
    std::size_t at = project::kFlashAt + project::RunSectionSize(flash) + project::kTagSize;
    if (file.size() < at + 2) return 0;
    const std::size_t nvm = korvel::link::GetLe16(file, at);
    at += 2 + (nvm == 0 ? 0 : 1 + project::RunSectionSize(nvm));
    return file.size() >= at + project::kSumSize ? at : 0;
}

struct Run {
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    operations::Session session{ports, source, surface, clock};
    operations::SettingsForm form;
    Run() { operations::ResetChipAndImages(session); }
};

void CheckAccepted(const project::ProjectContents& contents) {
    if (contents.flash().size() > project::kMaxFlashBytes ||
        contents.nvm().size() > project::kMaxNvmBytes)
        __builtin_trap();

    CountingRandom random;
    const std::vector<std::uint8_t> again = project::WriteProject(
        {contents.header, contents.setupBlock(), contents.flash(), contents.nvm()}, random);
    const project::ProjectReadResult reread = project::ReadProject(again);
    project::ProjectHeader header = contents.header;
    header.programmerModelName = project::ProgrammerModelName(header.programmerModelCode);
    if (!reread.ok() || !(reread.contents.header == header) ||
        !std::equal(contents.setupBlock().begin(), contents.setupBlock().end(),
                    reread.contents.setupBlock().begin()) ||
        !std::ranges::equal(reread.contents.flash(), contents.flash()) ||
        !std::ranges::equal(reread.contents.nvm(), contents.nvm()))
        __builtin_trap();

    static auto run = std::make_unique<Run>();
    project::ApplyProject(run->session, run->form, contents);
    run->session.engine().ClearInformation(); // the log would grow run after run
    run->surface.lines.clear();
    const auto& chip = run->session.state().chip;
    if (std::size_t{chip.flashSizeKB} * 1024 > project::kMaxFlashBytes ||
        chip.nvmSize > project::kMaxNvmBytes || !run->session.state().image.imageLoaded)
        __builtin_trap();
}

void ReadAndCheck(std::span<const std::uint8_t> file) {
    const project::ProjectReadResult read = project::ReadProject(file);
    if (read.ok()) CheckAccepted(read.contents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > project::kMaxProjectFileSize) return 0;
    const std::span<const std::uint8_t> input(data, size);
    ReadAndCheck(input);

    const std::size_t sumAt = SumPosition(input);
    if (sumAt == 0) return 0;
    std::vector<std::uint8_t> resummed(input.begin(), input.end());
    korvel::link::PutLe32(resummed, sumAt, project::ByteSum(std::span(resummed).first(sumAt)));
    ReadAndCheck(resummed);
    return 0;
}
