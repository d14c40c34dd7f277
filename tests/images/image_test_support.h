/*
 * Supplies the image tests with input, with places to put files and with ways to check results
 * that do not go through the code under test. Record builders make single lines of HEX or S-record
 * text, which a test joins and hands to a parser; the parser delivers into a RecordingSink. Its
 * map has the same type as the result of ReadExpectation(), so the two compare directly. The
 * geometry functions describe the chips, and TempDir owns the folder a test writes into.
 */
#pragma once
// Helpers of the image tests: a sink that records every byte, golden files,
// temporary folders and running srec_cat.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "images/image_sink.h"
#include "images/memory_image.h"

namespace korvel::testing {

// Every byte a reader hands over, by address; later bytes win.
class RecordingSink : public images::ImageSink {
public:
    // Ordered by address, so begin() is the lowest byte received.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // Accepts any address and never reports an error, so a parse that fails with this sink failed
    // for a reason found by the parser itself.
    images::ParseError accept(std::uint32_t address, std::span<const std::uint8_t> data) override {
        for (std::size_t i = 0; i < data.size(); ++i)
            bytes[static_cast<std::uint32_t>(address + i)] = data[i];
        return images::ParseError::None;
    }
};

// KORVEL_TEST_DATA_DIR is a macro that the build has to define as the path of the test data.
inline std::filesystem::path ImageDataDir() {
    return std::filesystem::path(KORVEL_TEST_DATA_DIR) / "images";
}

// Binary mode keeps CR LF as it is, which tests of exact file contents rely on. A file that cannot
// be opened gives an empty string, not an error.
inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
    const std::string t = ReadText(p);
    return {t.begin(), t.end()};
}

// Replaces earlier contents. The folder must exist already, as a stream does not create it.
inline void WriteBytes(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// An expectation file: lines "AAAAAAAA HEXBYTES", the bytes starting at AAAAAAAA.
inline std::map<std::uint32_t, std::uint8_t> ReadExpectation(const std::filesystem::path& p) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::istringstream in(ReadText(p));
    std::string address, hex;
    // Address and bytes are read in pairs split at white space, so blank lines do no harm.
    // "00001000 0A0B" sets 0x1000 to 0x0A and 0x1001 to 0x0B.
    while (in >> address >> hex) {
        auto a = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes[a++] = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// The low eight bits of each draw are used.
inline std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(gen());
    return v;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-images-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    // Owner rights are added back first, because a test may have made the folder read-only and its
    // entries could then not be removed. The error_code overloads report failures through ec
    // instead of throwing out of a destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs srec_cat with fixed arguments (paths from TempDir only); returns its
// exit status and output (stdout and stderr).
struct ToolRun {
    // Stays -1 when the pipe could not be opened.
    int status = -1;
    std::string output;
};
inline ToolRun RunSrecCat(const std::string& arguments) {
    ToolRun run;
    const std::string command = "srec_cat " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    std::size_t n = 0;
    // Reads up to end of file before pclose(), so the tool is not cut off while it still writes.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    // pclose() gives the wait status, not the bare exit code; 0 still means a normal exit with
    // code 0.
    run.status = pclose(pipe);
    return run;
}

// Asserts that srec_cat is there: interop tests fail, never skip, without it.
inline void RequireSrecCat() {
    // A failed ASSERT leaves only this function. A caller that must stop as well can wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    const ToolRun run = RunSrecCat("-version");
    ASSERT_EQ(run.status, 0) << "srec_cat (Debian package srecord) is needed by this test: "
                             << run.output;
}

// One record with a correct checksum, built independently of the writers.
inline std::string HexRecord(std::uint8_t type, std::uint16_t offset,
                             std::vector<std::uint8_t> data) {
    // The count is a single byte, so data may hold at most 255 bytes.
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(data.size()),
                                   static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto x : b)
        sum += x;
    // Makes all bytes of the record add up to 0 modulo 256. For type 0, offset 0x1000 and data 01
    // the sum is 0x12 and the checksum 0xEE, giving ":0110000001EE".
    b.push_back(static_cast<std::uint8_t>(0x100U - (sum & 0xFFU)));
    std::string text = ":";
    char digits[3];
    for (auto x : b) {
        std::snprintf(digits, sizeof digits, "%02X", x);
        text += digits;
    }
    return text + "\n";
}

inline std::string SRecordLine(int type, std::uint32_t address, int addressBytes,
                               std::vector<std::uint8_t> data) {
    // The count covers address, data and checksum. The type does not set the address width, so the
    // caller must pass a matching one; this also allows types that no reader accepts.
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto x : b)
        sum += x;
    // The ones' complement here, unlike HEX. Data 01 02 03 at 0x1000 in an S1 record sums to 0x1C
    // with count 06, so the checksum is 0xE3.
    b.push_back(static_cast<std::uint8_t>(~sum));
    std::string text = "S" + std::to_string(type);
    char digits[3];
    for (auto x : b) {
        std::snprintf(digits, sizeof digits, "%02X", x);
        text += digits;
    }
    return text + "\n";
}

// A HEX file without its end-of-file record, to put another after it.
inline std::string WithoutEnd(std::string hex) {
    const std::string end = ":00000001FF\r\n";
    // The size is checked first because the subtraction would wrap on shorter text. Text that ends
    // in any other way, a bare LF included, comes back unchanged.
    if (hex.size() >= end.size() && hex.compare(hex.size() - end.size(), end.size(), end) == 0)
        hex.resize(hex.size() - end.size());
    return hex;
}

// An image geometry per family, as the chip catalogue sets them up.
inline images::ImageGeometry LksGeometry(std::uint32_t flashKB = 32) {
    // End addresses are inclusive: 32 KB gives 0x7FFF.
    return {images::ImageFamily::LKS, 0, flashKB * 1024 - 1, 0x000, 0x3FF, 1024};
}
inline images::ImageGeometry CptGeometry() {
    return {images::ImageFamily::CPT, 0x08000000, 0x08007FFF, 0x08010000, 0x080103FF, 0};
}
inline images::ImageGeometry FgGeometry() {
    return {images::ImageFamily::FG, 0x08000000, 0x0800FFFF, 0x08010000, 0x080100FF, 0};
}
inline images::ImageGeometry ScGeometry(std::uint32_t flashKB = 32) {
    return {images::ImageFamily::SC, 0, flashKB * 1024 - 1, 0x000, 0x1FF, 512};
}

} // namespace korvel::testing
