// Feeds arbitrary text to the Intel HEX reader (see object_reader_round_trip.h).
#include "fuzz/object_reader_round_trip.h"
#include "images/intel_hex_reader.h"

// Text that ParseIntelHex accepts is written back by WriteIntelHex and parsed again; a changed
// byte or address range aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return korvel::fuzz::ReaderRoundTrip(
        data, size,
        [](std::string_view text, korvel::images::StagedWrites& sink) {
            return korvel::images::ParseIntelHex(text, sink);
        },
        [](std::span<const std::uint8_t> bytes, std::uint32_t address) {
            // The bytes run from the lowest to the highest staged address, gaps filled with 0xA5.
            return korvel::images::WriteIntelHex(bytes, address);
        });
}
