// Feeds arbitrary bytes to the record spool's reader, line by line and as a
// whole file read in small pieces: a line is a record or refused, never
// anything in between; a record reads back the same from the line the
// writer makes of it; the pieces cover the file in order, each line once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "production/record_spool.h"

namespace {

using namespace korvel::production;

// One file for the whole run, rewritten for each input, removed at the end.
struct ScratchFile {
    ScratchFile() {
        const int fd = ::mkstemp(path.data());
        if (fd < 0) std::abort();
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    std::string path = "/tmp/korvel-spool-fuzz-XXXXXX";
};

const std::string& SpoolPath() {
    static const ScratchFile file;
    return file.path;
}

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Each line on its own; the number of lines that are not blank.
std::size_t CheckLines(std::string_view text) {
    std::size_t lines = 0;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (Blank(line)) continue;
        ++lines;
        const auto record = ReadSpoolLine(line);
        if (!record) continue;
        std::string again = SpoolLine(*record);
        if (again.back() != '\n') std::abort();
        again.pop_back();
        if (ReadSpoolLine(again) != record) std::abort();
        if (record->recordKey) continue;
        if (ContentRecordKey(*record) != ContentRecordKey(*ReadSpoolLine(again))) std::abort();
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = CheckLines(text);

    const int fd = ::open(SpoolPath().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    RecordSpool spool(SpoolPath());
    std::size_t seen = 0;
    std::uint64_t last = 0;
    auto piece = spool.Read(0, 3);
    for (;;) {
        if (!piece || piece->replaced || piece->size > size) std::abort();
        seen += piece->records.size() + piece->refused.size();
        for (const auto& [first, end] : piece->refused) {
            if (first < last || end <= first || end > piece->size) std::abort();
            last = end;
        }
        for (const auto& record : piece->records)
            if (!record.recordKey) std::abort();
        if (piece->atEnd) break;
        piece = spool.Read(piece->size, 3, &*piece);
    }
    if (piece->size != size || seen != lines) std::abort();
    return 0;
}
