// Feeds arbitrary text to the S-record reader (see object_reader_round_trip.h).
#include "fuzz/object_reader_round_trip.h"
#include "images/srec_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both lambdas only forward: the first turns S-record text into staged writes, the second
    // turns bytes at a 32-bit start address back into text for the return trip.
    return korvel::fuzz::ReaderRoundTrip(
        data, size,
        [](std::string_view text, korvel::images::StagedWrites& sink) {
            return korvel::images::ParseSRecord(text, sink);
        },
        [](std::span<const std::uint8_t> bytes, std::uint32_t address) {
            return korvel::images::WriteSRecord(bytes, address);
        });
}
