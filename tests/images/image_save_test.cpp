/*
 * Checks what saving a memory image leaves on disk and what the user is told about it, then how
 * the read-address dialog turns typed text into values. Several tests start from Loaded(), which
 * puts three known bytes into an image by way of the HEX writer and the loader, so a fault in
 * either shows up here too. The image is then saved into a TempDir and the file is read back for
 * comparison. The returned ImageReport is checked as well: nothing in it on success, a message box
 * text on failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "image_test_support.h"
#include "images/file_io.h"
#include "images/image_load.h"
#include "images/image_messages.h"
#include "images/image_save.h"
#include "images/intel_hex_reader.h"
#include "images/object_writers.h"
#include "images/read_address.h"

using namespace korvel::images;
using namespace korvel::testing;
namespace fs = std::filesystem;

namespace {

// The bytes 1, 2, 3 land at offsets 0x10 to 0x12 of the flash, whatever address the chip's flash
// starts at. The check is an EXPECT because gtest's ASSERT macros return without a value and so
// need a void function.
MemoryImage Loaded(const ImageGeometry& g) {
    MemoryImage image;
    const std::string hex = WriteIntelHex(std::vector<std::uint8_t>{1, 2, 3}, g.flashStart + 0x10);
    const auto r = LoadObjectData(image, g, LoadKind::Fresh, "a.hex",
                                  {reinterpret_cast<const std::uint8_t*>(hex.data()), hex.size()});
    EXPECT_FALSE(r.messageBox);
    return image;
}

TEST(SaveImage, BinaryIsTheWholeFlashOfTheChip) {
    // One chip has its flash at address 0 and the other at 0x08000000. The file offsets checked
    // below are the same for both, so the start address must not leak into a binary file.
    for (const ImageGeometry& g : {LksGeometry(32), CptGeometry()}) {
        TempDir dir;
        const MemoryImage image = Loaded(g);
        const auto path = (dir / "out.bin").string();
        const ImageReport r = SaveMainImage(image, g, SaveFormat::Binary, path);
        EXPECT_TRUE(r.lines.empty() && !r.messageBox) << "success is silent";
        const auto bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), 32768U);
        EXPECT_EQ(bytes[0x10], 1);
        // Offset 0x13 is the first one after the loaded bytes; what was not loaded is saved as
        // 0xFF, up to the end of the flash.
        EXPECT_EQ(bytes[0x13], 0xFF);
        EXPECT_EQ(bytes.back(), 0xFF);
    }
}

TEST(SaveImage, FormatFollowsTheFilterNotTheExtension) {
    TempDir dir;
    const ImageGeometry g = CptGeometry();
    const MemoryImage image = Loaded(g);
    const auto path = (dir / "typed.bin").string();
    ASSERT_FALSE(SaveMainImage(image, g, SaveFormat::IntelHex, path).messageBox);
    const std::string text = ReadText(path);
    // The name ends in .bin, yet the file must equal the encoder's HEX text exactly. It is then
    // parsed back, so the text is also proved readable.
    EXPECT_EQ(text, *EncodeMainImage(image, g, SaveFormat::IntelHex));
    RecordingSink sink;
    ASSERT_TRUE(ParseIntelHex(text, sink).ok());
    EXPECT_EQ(sink.bytes.size(), 32768U);
    EXPECT_EQ(sink.bytes.begin()->first, 0x08000000U);
    // Flash start 0x08000000 plus load offset 0x10 plus 2 is the address of the third byte loaded.
    EXPECT_EQ(sink.bytes.at(0x08000012), 3);

    ASSERT_FALSE(SaveMainImage(image, g, SaveFormat::SRecord, path).messageBox);
    // An S0 record with no data: count 03 covers two address bytes and the checksum, and the
    // complement of 03 is FC. Ten characters and CR LF make the twelve compared.
    EXPECT_EQ(ReadText(path).substr(0, 12), "S0030000FC\r\n");
}

TEST(SaveImage, NothingLoadedIsSaidAndNothingSaved) {
    TempDir dir;
    const MemoryImage image;
    const auto path = dir / "out.bin";
    const ImageReport r = SaveMainImage(image, LksGeometry(), SaveFormat::Binary, path.string());
    EXPECT_EQ(r.messageBox, std::string(kNothingToSaveText)) << "said, not silently skipped";
    EXPECT_FALSE(fs::exists(path));
}

TEST(SaveImage, NvmIsBinaryOfNvmSize) {
    TempDir dir;
    MemoryImage image;
    // The values repeat every 256 bytes, so offset 511 holds 0xFF.
    for (std::size_t i = 0; i < image.nvmImage.size(); ++i)
        image.nvmImage[i] = static_cast<std::uint8_t>(i);
    const auto path = (dir / "nvm.hex").string(); // whatever the name says
    ASSERT_FALSE(SaveNvmImage(image, ScGeometry(), path).messageBox);
    const auto bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 512U);
    EXPECT_EQ(bytes[511], 0xFF);
    // Saving to the same path again shows that the 512 bytes of the first save are replaced, not
    // kept.
    ASSERT_FALSE(SaveNvmImage(image, CptGeometry(), path).messageBox);
    EXPECT_EQ(ReadBytes(path).size(), 0U) << "nvmSize 0: an empty file";
}

TEST(SaveImage, FailureIsReportedAndTheOldFileStays) {
    TempDir dir;
    const ImageGeometry g = LksGeometry();
    const MemoryImage image = Loaded(g);
    const auto path = dir / "keep.bin";
    WriteText(path, "old contents");

    // A folder of the target's name, and a target in a folder that is not there.
    fs::create_directory(dir / "folder.bin");
    for (const fs::path& target : {dir / "folder.bin", dir / "missing" / "x.bin"}) {
        const ImageReport r = SaveMainImage(image, g, SaveFormat::Binary, target.string());
        ASSERT_TRUE(r.messageBox) << target;
        // rfind with position 0 looks at the start of the text only, so this is a "starts with"
        // test. The reason that follows the colon is left open, as it can differ between systems.
        EXPECT_EQ(r.messageBox->rfind("File \"" + target.string() + "\" was not saved: ", 0), 0U)
            << *r.messageBox;
        EXPECT_EQ(r.lines.size(), 1U);
    }

    // A folder that cannot be written to: the old file stays whole (root may
    // write anyway, in which case the save must have replaced it whole).
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Read and execute rights still allow listing the folder and opening its files, but not
    // creating or renaming entries in it.
    const ImageReport r = SaveMainImage(image, g, SaveFormat::Binary, path.string());
    fs::permissions(dir.path(), fs::perms::owner_all);
    const std::string after = ReadText(path);
    if (r.messageBox)
        EXPECT_EQ(after, "old contents");
    else
        EXPECT_EQ(after.size(), 32768U);

    // No temporary file is left behind in any case.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

TEST(SaveImage, AtomicWriteReplacesAndKeepsPermissions) {
    TempDir dir;
    const auto path = dir / "f.bin";
    WriteText(path, "a much longer old file");
    // With the common umask of 022 a new file would get 0644, so finding 0640 afterwards shows
    // that the mode was carried over from the old file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(WriteFileAtomically(path.string(), bytes).ok);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically((dir / "new.bin").string(), {}).ok);
    EXPECT_EQ(fs::file_size(dir / "new.bin"), 0U);
    // Appending an empty name gives a path that ends in a separator and has no file name part.
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "").string(), bytes).ok) << "no file name";
}

TEST(ReadAddress, DialogValues) {
    ReadAddressValues v;
    EXPECT_EQ(ShowReadAddressDialog(v).editAddr, "0x00000000");
    EXPECT_EQ(ShowReadAddressDialog(v).spinEditRd, 16) << "kept inside 16..4096";

    struct Case {
        const char* text;
        int spin;
        std::uint32_t address;
        std::uint16_t length;
    };
    // Addresses are rounded down to a multiple of 16 and lengths are clamped to 16..4096: "$1F" is
    // 0x1F and becomes 0x10, 5000 becomes 4096 and 0 becomes 16. The prefixes 0x, x and $ mean
    // hexadecimal, plain digits are decimal, and a leading space is accepted.
    for (const Case c : {Case{"0x08010005", 1024, 0x08010000, 1024}, Case{"4096", 16, 0x1000, 16},
                         Case{" 0x00000000", 4096, 0, 4096}, Case{"$1F", 5000, 0x10, 4096},
                         Case{"x20", 0, 0x20, 16}}) {
        ASSERT_TRUE(AcceptReadAddressDialog(v, c.text, c.spin)) << c.text;
        EXPECT_EQ(v.readAddress, c.address) << c.text;
        EXPECT_EQ(v.readLength, c.length) << c.text;
    }
    // The last case left address 0x20 and length 16. The refused call passes 32, so a length
    // stored before the address was checked would be noticed.
    const ReadAddressValues before = v;
    EXPECT_FALSE(AcceptReadAddressDialog(v, "0x0801g000", 32));
    EXPECT_EQ(v.readAddress, before.readAddress);
    EXPECT_EQ(v.readLength, before.readLength);
    EXPECT_EQ(ShowReadAddressDialog({0x08010000, 512}).editAddr, "0x08010000");
}

} // namespace
