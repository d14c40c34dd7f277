// Feeds arbitrary bytes to the firmware file reader. With the first byte's
// lowest bit set the marker and the checksum are made right first, so that
// the header fields and the unmasking are reached too. A valid file must
// hold every block its last address names.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "link/byte_order.h"
#include "link/protocol.h"
#include "link/request_layout.h"
#include "operations/firmware/firmware_file.h"

namespace {

namespace ff = korvel::link::firmware_file;

void MakeMarkerAndChecksumRight(std::vector<std::uint8_t>& file) {
    for (std::size_t i = 0; i < ff::kMarker.size() && i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(ff::kMarker[i]) ^ korvel::link::kFirmwareMarkerMask;
    if (file.size() < ff::kDataAt) return;
    const std::size_t length = korvel::link::GetLe16(file, ff::kDataLengthAt) ^
                               korvel::link::GetLe16(file, ff::kBaseWordAt);
    const std::size_t at = ff::kDataAt + (length + 15) / 16 * 16 + ff::kFillerSize;
    if (at + ff::kChecksumSize > file.size()) return;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < at; ++i)
        sum += file[i];
    for (std::size_t i = 0; i < ff::kChecksumSize; ++i)
        file[at + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvel::operations;
    std::vector<std::uint8_t> file(data, data + size);
    if (size > 0 && (data[0] & 1) != 0) MakeMarkerAndChecksumRight(file);
    const FirmwareLoad load = LoadFirmwareFile(file);
    if (!load.valid()) {
        if (load.reason.empty()) std::abort();
        return 0;
    }
    const LoadedFirmware& f = *load.firmware;
    if (!load.reason.empty() || f.firmwareEnd < ff::kFirstAddress || f.blockCount() == 0)
        std::abort();
    if (f.data.size() % ff::kDataGroup != 0) std::abort();
    if (std::size_t{f.blockCount()} * korvel::link::kFirmwareBlockData > f.data.size())
        std::abort();
    if (f.data.size() + ff::kDataAt > size) std::abort();
    return 0;
}
