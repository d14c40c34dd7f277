#pragma once
// What a download puts into a unit, as the production store keeps it: the
// unit (identity, port, channel), the job (hash, chip, image, checksums),
// the numbers the unit gives its parts and its part limit. The chips the
// unit then programs off line are recorded with that unit and job, whichever
// process collects their results: the one that downloaded knows it, another
// reads the port's last download from the store.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "link/protocol.h"
#include "logging/chip_record.h"
#include "operations/settings/program_settings.h"
#include "store/download_types.h"
#include "store/production_store.h"

namespace korvel::operations {

struct Job;
class SerialLedger;
class Session;

// The numbers a download gives the unit, from the settings it sends (their
// snValue the block's first number): none when serial numbers are off; a
// count (and the ledger's series) only when the ledger reserved them for a
// part limit.
struct DownloadNumbers {
    std::optional<std::string> series;
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> increment;
    std::optional<std::uint32_t> count;
    std::optional<std::uint32_t> partLimit;
};
DownloadNumbers DownloadNumbersOf(const ProgramSettings& sent, const SerialLedger* ledger);

// The download of `job` into the unit on the channel (counted from 0), as
// the store keeps it; the time, the key and where it was made are the
// record path's to fill.
store::DownloadRecord DownloadOf(const Job& job, const DownloadNumbers& numbers, int channel,
                                 const std::string& port, const std::string& unit);

// Fills an off-line chip's record from the download its unit holds: the
// unit, the job and the download's key (when it was recorded).
void TakeFromDownload(logging::ChipRecord& record, const store::DownloadRecord& download);

// Each channel's unit and what was downloaded into it.
class UnitDownloads {
public:
    // Gets each download that ended well with its time; returns the key it
    // is kept under (empty: not kept).
    using Sink = std::function<std::string(const logging::LocalTime& time,
                                           const store::DownloadRecord& download)>;
    using Clock = std::function<logging::LocalTime()>;

    void setSink(Clock clock, Sink sink) {
        clock_ = std::move(clock);
        sink_ = std::move(sink);
    }
    // A download starts with these numbers (kept until it ends).
    void started(int channel, const DownloadNumbers& numbers);
    // The download ended well: it is recorded, and the unit holds it.
    void ended(int channel, const Job& job, const std::string& port, const std::string& unit);
    // The unit holds `download` (read from the store), of which it has
    // finished `goodParts` good parts already.
    void hold(int channel, store::DownloadRecord download, std::uint32_t goodParts = 0);
    // The number the unit wrote into its next good part: it numbers its good
    // parts from the download's first number by its increment (a failed part
    // takes none), at most the reserved count. Nothing when the download
    // gave no numbers, or the block is used up.
    std::optional<std::uint32_t> TakeGoodPartNumber(int channel);
    // What the unit on the channel holds, as far as this process knows.
    const store::DownloadRecord* held(int channel) const;

private:
    static bool InRange(int channel) {
        return channel >= 0 && channel < static_cast<int>(link::kMaxChannels);
    }
    Clock clock_;
    Sink sink_;
    std::array<DownloadNumbers, link::kMaxChannels> starting_{};
    std::array<std::optional<store::DownloadRecord>, link::kMaxChannels> held_{};
    std::array<std::uint32_t, link::kMaxChannels> goodParts_{};
};

// Before off-line results are collected: each channel with a port whose
// unit's download this process did not make takes the newest download of
// this station on that port from the store, and says so on its line (or
// that none is known: its parts then name no download, and their job is
// what is loaded, if anything). A store that cannot be read (`db` null,
// `dbError` saying why) leaves them unknown: one line says so.
void HoldLastDownloads(Session& session, store::ProductionStore* db, const std::string& station,
                       const std::string& dbError = {});

} // namespace korvel::operations
