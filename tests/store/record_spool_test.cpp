// The record spool read back: good lines become records, every other line
// leaves the spool only by being moved whole to the refused file, and memory
// follows the line, not the file.

#include "production/record_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

using production::ReadSpoolLine;
using production::RecordSpool;

ChipRecord Good(int channel, std::optional<std::string> key) {
    ChipRecord r;
    r.timeUtcMs = 1'797'408'000'000 + channel;
    r.station = "line-1";
    r.operation = "auto";
    r.channel = channel;
    r.good = true;
    r.recordKey = std::move(key);
    return r;
}

std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A valid line with one field's text replaced.
std::string With(const std::string& field, const std::string& value) {
    std::string line = production::SpoolLine(Good(1, std::nullopt));
    line.pop_back();
    const std::string name = "\"" + field + "\":";
    const std::size_t at = line.find(name);
    if (at == std::string::npos) return line.substr(0, line.size() - 1) + "," + name + value + "}";
    const std::size_t end = line.find_first_of(",}", at);
    return line.substr(0, at + name.size()) + value + line.substr(end);
}

TEST(RecordSpool, LinesOfTheWrongTypeOrOutOfRangeAreRefusedWhole) {
    const std::string refused[] = {
        "{\"time\":17974080",                // cut mid-line
        std::string("\x00\x01\xff{junk", 8), // binary
        With("channel", "\"2\""),
        With("durationMs", "\"4476\""), // only an optional field is wrong
        With("channel", "1e300"),
        With("time", "1.5e300"),
        With("durationMs", "-1e30"),
        With("flashCrc", "-1e30"),
        With("channel", "4294967297"),
        With("channel", "3.7"),
        With("flashCrc", "4294967296"),
        With("flashCrc", "-1"),
        With("retries", "2147483648"),
        With("good", "1"),
        With("key", "7"),
        With("download", "7"),
        With("kind", "\"batch\""),    // a kind of line this version does not know
        With("kind", "\"download\""), // a record's fields are no download
        "[1,2,3]",
        std::string(production::kMaxSpoolLineBytes + 1, ' '),
    };
    for (const std::string& line : refused) {
        EXPECT_FALSE(ReadSpoolLine(line)) << line.substr(0, 80);
        EXPECT_FALSE(production::ReadDownloadSpoolLine(line)) << line.substr(0, 80);
    }
    // The edges of each field's range are records.
    EXPECT_EQ(ReadSpoolLine(With("channel", "2147483647"))->channel, 2147483647);
    EXPECT_EQ(ReadSpoolLine(With("flashCrc", "4294967295"))->flashCrc, 4294967295U);
    EXPECT_EQ(ReadSpoolLine(With("time", "-9223372036854775808"))->timeUtcMs, INT64_MIN);
    EXPECT_FALSE(ReadSpoolLine(With("durationMs", "null"))->durationMs);
}

// A spool as a crash and a careless hand may leave it. Each line that is
// not a record goes, byte for byte, to the refused file; the good ones are
// read, the one without a key given a key of its content.
TEST(RecordSpool, WhatIsNotARecordIsMovedToTheRefusedFileWhole) {
    TempFolder folder;
    const auto path = folder.path() / "records.spool";
    const std::string good1 = production::SpoolLine(Good(1, "k1"));
    const std::string good2 = production::SpoolLine(Good(2, std::nullopt));
    const std::string bad = "{\"time\":17974080\n" + std::string("\x00\x01\xff junk\n", 9) +
                            With("channel", "1e300") + "\n" + With("flashCrc", "3.7") + "\n" +
                            std::string(production::kMaxSpoolLineBytes + 10, 'x') + "\n";
    const std::string tail(3 * 1024 * 1024, '\0'); // no line feed: a torn last line
    std::ofstream(path, std::ios::binary) << good1 << bad.substr(0, bad.find('\n') + 1) << "\n"
                                          << good2 << bad.substr(bad.find('\n') + 1) << tail;
    RecordSpool spool(path.string());

    const auto content = spool.Read();
    ASSERT_TRUE(content) << spool.error();
    ASSERT_EQ(content->records.size(), 2u);
    EXPECT_EQ(content->records[0].recordKey, "k1");
    ASSERT_TRUE(content->records[1].recordKey);
    EXPECT_EQ(content->records[1].recordKey, spool.Read()->records[1].recordKey); // stable
    EXPECT_NE(content->records[1].recordKey, production::ContentRecordKey(Good(3, std::nullopt)));
    EXPECT_EQ(content->refused.size(), 6u);
    EXPECT_TRUE(content->atEnd);

    // A line added after the read stays (after the line feed that ended the torn tail).
    const std::string later = production::SpoolLine(Good(9, "k9"));
    ASSERT_TRUE(spool.Append(std::vector<ChipRecord>{Good(9, "k9")}));
    ASSERT_TRUE(spool.Remove(*content)) << spool.error();
    EXPECT_EQ(Text(path), "\n" + later);
    EXPECT_EQ(Text(spool.refusedPath()), bad + tail + "\n");
}

// Records name operators: a new spool and a new refused file are their
// owner's alone; a spool that exists keeps its
// mode when it is emptied (it is replaced by a new file then).
TEST(RecordSpool, NewFilesAreOwnerOnlyAndAnExistingSpoolKeepsItsMode) {
    TempFolder folder;
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    RecordSpool fresh((folder.path() / "new.spool").string());
    ASSERT_TRUE(fresh.Append(std::vector<ChipRecord>{Good(1, "k1")})) << fresh.error();
    EXPECT_EQ(mode(fresh.path()), 0600u);

    const auto kept = folder.path() / "kept.spool";
    std::ofstream(kept) << production::SpoolLine(Good(1, "k1")) << "junk\n";
    std::filesystem::permissions(kept, std::filesystem::perms(0640));
    RecordSpool spool(kept.string());
    spool.Append(std::vector<ChipRecord>{Good(2, "k2")});
    const auto content = spool.Read(0, 1);
    ASSERT_TRUE(content);
    ASSERT_TRUE(spool.Remove(*content)) << spool.error();
    EXPECT_EQ(mode(kept), 0640u);
    const auto rest = spool.Read();
    ASSERT_TRUE(rest);
    ASSERT_TRUE(spool.Remove(*rest)) << spool.error(); // the junk line goes to the refused file
    EXPECT_EQ(mode(kept), 0640u);
    EXPECT_EQ(mode(spool.refusedPath()), 0600u);
}

// Read a piece at a time, the records come in order and end where the
// whole read ends; a file replaced between pieces is not read on.
TEST(RecordSpool, PiecesFollowEachOtherAndStopAtAReplacedFile) {
    TempFolder folder;
    const auto path = folder.path() / "records.spool";
    RecordSpool spool(path.string());
    std::vector<ChipRecord> records;
    for (int c = 1; c <= 5; ++c)
        records.push_back(Good(c, "k" + std::to_string(c)));
    ASSERT_TRUE(spool.Append(records));
    std::ofstream(path, std::ios::app) << "junk\n";
    std::vector<int> channels;
    std::size_t refused = 0;
    auto piece = spool.Read(0, 2);
    ASSERT_TRUE(piece);
    for (;;) {
        for (const ChipRecord& r : piece->records)
            channels.push_back(r.channel);
        refused += piece->refused.size();
        if (piece->atEnd) break;
        piece = spool.Read(piece->size, 2, &*piece);
        ASSERT_TRUE(piece);
    }
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(piece->size, std::filesystem::file_size(path));

    const auto first = spool.Read(0, 1);
    std::filesystem::rename(path, folder.path() / "moved");
    ASSERT_TRUE(spool.Append(records));
    const auto next = spool.Read(first->size, 1, &*first);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->replaced);
    EXPECT_TRUE(next->records.empty());
}

// A folder, a FIFO or a device where the spool goes is refused at once,
// never opened for reading or writing.
TEST(RecordSpool, AnythingButARegularFileIsRefusedAtOnce) {
    TempFolder folder;
    const auto fifo = folder.path() / "fifo.spool";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "dir.spool");
    for (const std::string& path :
         {fifo.string(), (folder.path() / "dir.spool").string(), std::string("/dev/null")}) {
        RecordSpool spool(path);
        EXPECT_FALSE(spool.Read()) << path;
        EXPECT_FALSE(spool.Append(std::vector<ChipRecord>{Good(1, "k")})) << path;
        EXPECT_NE(spool.error().find(path), std::string::npos) << spool.error();
    }
}

} // namespace
} // namespace korvel::store::testing
