/*
 * Compares bytes read back from a chip with what the job expects, for one flash block or for the
 * NVM, and turns the result into text for the operator. Both comparisons walk upwards through the
 * addresses and pass each mismatch to one recorder, so a Difference carries the lowest differing
 * address and the total count. No state is kept between calls.
 */
#include "operations/steps/verification.h"

#include <algorithm>
#include <cstdio>

#include "link/request_layout.h"
#include "operations/commands/job.h"
#include "operations/engine/operator_texts.h"

namespace korvel::operations {

namespace {

// Only the first call for a given d stores the address and bytes; later calls just raise the
// count. Callers must therefore go upwards through the addresses.
void Note(Difference& d, std::uint32_t address, std::uint8_t expected, std::uint8_t actual) {
    if (d.count++ != 0) return;
    d.address = address;
    d.expected = expected;
    d.actual = actual;
}

std::string DifferenceText(const char* format, const char* countFormat, int c,
                           const Difference& d) {
    char text[160];
    const int n = std::snprintf(text, sizeof text, format, c + 1, d.address, unsigned{d.expected},
                                unsigned{d.actual});
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
    // error. The cap of 159 keeps the second write inside text.
    const std::size_t used = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof text - 1) : 0;
    std::snprintf(text + used, sizeof text - used, countFormat, d.count);
    return text;
}

} // namespace

Difference CompareFlashBlock(const Job& job, std::size_t blockIndex,
                             std::span<const std::uint8_t, 4096> chip,
                             const std::optional<SerialPatch>& patch) {
    const std::span<const std::uint8_t> image = job.main();
    const std::size_t base = blockIndex * link::kBlockIndexUnit;
    Difference d;
    for (std::size_t i = 0; i < chip.size(); ++i) {
        std::uint8_t expected = base + i < image.size() ? image[base + i] : 0;
        if (patch && patch->Overlaps(base + i, 1)) {
            if (!patch->bytes) continue;
            // Patch bytes count from the patch's own start: with index 1022 in block 0, i = 1023
            // takes patch byte 1.
            expected = (*patch->bytes)[base + i - patch->index];
        }
        if (chip[i] != expected)
            Note(d, static_cast<std::uint32_t>(job.chip.flashStart + base + i), expected, chip[i]);
    }
    return d;
}

Difference CompareNvm(const Job& job, std::span<const std::uint8_t> chip) {
    const std::size_t size =
        std::min({std::size_t{job.chip.nvmSize}, job.nvmImage.size(), chip.size()});
    Difference d;
    for (std::size_t i = 0; i < size; ++i)
        if (chip[i] != job.nvmImage[i])
            Note(d, static_cast<std::uint32_t>(job.chip.nvmStart + i), job.nvmImage[i], chip[i]);
    return d;
}

std::string FlashDifferenceText(int c, const Difference& difference) {
    return DifferenceText(kFlashDifferenceFormat, kBlockDifferenceCountFormat, c, difference);
}

std::string NvmDifferenceText(int c, const Difference& difference) {
    return DifferenceText(kNvmDifferenceFormat, kNvmDifferenceCountFormat, c, difference);
}

} // namespace korvel::operations
