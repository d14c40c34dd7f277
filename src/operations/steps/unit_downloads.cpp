/*
 * Tracks which download each unit holds, so that chips finished off line get the right job and
 * serial number. started keeps a download's numbers until ended joins them with the job into a
 * record, asks the sink for its key and holds it; hold puts in a record from elsewhere.
 * TakeGoodPartNumber then counts through the held numbers. HoldLastDownloads fills channels that
 * hold nothing yet from the store.
 */
#include "operations/steps/unit_downloads.h"

#include <algorithm>
#include <utility>

#include "images/serial_number_form.h"
#include "operations/commands/job.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/session.h"

namespace korvel::operations {

namespace {

template <typename T> std::optional<T> Known(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Keeps the low 16 bits: 0x12345 becomes 0x2345.
std::optional<std::uint16_t> Checksum(std::optional<std::uint32_t> value) {
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

} // namespace

DownloadNumbers DownloadNumbersOf(const ProgramSettings& sent, const SerialLedger* ledger) {
    DownloadNumbers numbers;
    // A limit that is switched on but set to 0 counts as no limit.
    const bool limited = sent.limitEnable == kSwitchOn && sent.limitCount > 0;
    if (limited) numbers.partLimit = sent.limitCount;
    // The part limit applies without serial numbers too, so it is set before this return.
    if (sent.snEnable != images::kSnEnabled) return numbers;
    numbers.first = sent.snValue;
    numbers.increment = sent.snIncrement;
    if (ledger != nullptr) {
        numbers.series = ledger->place().series;
        // Without a part limit the unit numbers on past any block: none is reserved.
        if (limited) numbers.count = sent.limitCount;
    }
    return numbers;
}

store::DownloadRecord DownloadOf(const Job& job, const DownloadNumbers& numbers, int channel,
                                 const std::string& port, const std::string& unit) {
    store::DownloadRecord d;
    d.channel = channel + 1;
    d.port = Known<std::string>(port);
    d.unitIdentity = Known<std::string>(unit);
    d.unitSerial = logging::UnitSerialOf(unit);
    d.jobHash = images::HexDigest(job.hash);
    d.chipModel = Known<std::string>(job.chip.name);
    // An image without a path is recorded under its product name.
    d.imagePath = Known<std::string>(job.imagePath.empty() ? job.productName : job.imagePath);
    d.imageSha256 = Known<std::string>(job.imageSha256);
    if (job.imageLoaded) {
        d.flashCrc = job.checksums.flashCrc;
        d.flashAcc = job.checksums.flashAcc;
    }
    if (job.settings.includeNvm) {
        d.nvmCrc = job.checksums.nvmCrc;
        d.nvmAcc = job.checksums.nvmAcc;
    }
    d.series = numbers.series;
    d.firstNumber = numbers.first;
    d.increment = numbers.increment;
    d.numberCount = numbers.count;
    d.partLimit = numbers.partLimit;
    return d;
}

// Chip, image and job hash are overwritten even with empty text, but a unit already in the record
// stays when the download names none.
void TakeFromDownload(logging::ChipRecord& record, const store::DownloadRecord& download) {
    if (download.unitIdentity) record.unit = *download.unitIdentity;
    record.chip = download.chipModel.value_or("");
    record.image = download.imagePath.value_or("");
    record.imageSha256 = download.imageSha256.value_or("");
    record.jobHash = download.jobHash.value_or("");
    record.flashCrc = Checksum(download.flashCrc);
    record.flashAcc = Checksum(download.flashAcc);
    record.nvmCrc = Checksum(download.nvmCrc);
    record.nvmAcc = Checksum(download.nvmAcc);
    if (!download.downloadKey.empty()) record.download = download.downloadKey;
}

void UnitDownloads::started(int c, const DownloadNumbers& numbers) {
    if (InRange(c)) starting_[static_cast<std::size_t>(c)] = numbers;
}

void UnitDownloads::ended(int c, const Job& job, const std::string& port, const std::string& unit) {
    if (!InRange(c)) return;
    const auto i = static_cast<std::size_t>(c);
    // exchange empties the slot, so a later end without its own start records no numbers instead
    // of repeating these.
    store::DownloadRecord download =
        DownloadOf(job, std::exchange(starting_[i], {}), c, port, unit);
    // The sink gets the record before it has a key. Without a sink or a clock the key stays empty,
    // and the record is held all the same.
    if (sink_ && clock_) download.downloadKey = sink_(clock_(), download);
    held_[i] = std::move(download);
    // A new download begins at its first number again.
    goodParts_[i] = 0;
}

void UnitDownloads::hold(int c, store::DownloadRecord download, std::uint32_t goodParts) {
    if (!InRange(c)) return;
    held_[static_cast<std::size_t>(c)] = std::move(download);
    goodParts_[static_cast<std::size_t>(c)] = goodParts;
}

std::optional<std::uint32_t> UnitDownloads::TakeGoodPartNumber(int c) {
    if (!InRange(c)) return std::nullopt;
    const auto i = static_cast<std::size_t>(c);
    const auto& d = held_[i];
    if (!d || !d->firstNumber || !d->increment) return std::nullopt;
    // Each call that gets here uses up a number, so call it once per good part and not for failed
    // ones. With first 100, increment 2 and count 3, four calls give 100, 102, 104 and nothing.
    const std::uint32_t k = goodParts_[i]++;
    if (d->numberCount && k >= *d->numberCount) return std::nullopt;
    // The unit's own arithmetic: 32 bits that wrap.
    return static_cast<std::uint32_t>(*d->firstNumber + std::uint64_t{k} * *d->increment);
}

// The pointer leads into held_, so the next ended or hold on this channel changes what it shows.
const store::DownloadRecord* UnitDownloads::held(int c) const {
    if (!InRange(c)) return nullptr;
    const auto& download = held_[static_cast<std::size_t>(c)];
    return download ? &*download : nullptr;
}

void HoldLastDownloads(Session& session, store::ProductionStore* db, const std::string& station,
                       const std::string& dbError) {
    Engine& engine = session.engine();
    UnitDownloads& downloads = session.offlineParts().downloads();
    const std::size_t channels = std::min<std::size_t>(
        engine.link().portList.size(), static_cast<std::size_t>(engine.link().channelCount));
    // Shared by all channels, so a store that fails for several ports is reported once.
    bool said = false;
    for (std::size_t i = 0; i < channels; ++i) {
        const int c = static_cast<int>(i);
        const std::string& port = std::as_const(engine).channel(c).link.portName;
        // A channel that already holds a download keeps it together with its count of good parts,
        // so a repeated call does not set the count back.
        if (port.empty() || downloads.held(c) != nullptr) continue;
        if (db == nullptr) {
            if (!said)
                engine.GeneralMessage("The downloads into the units cannot be read (" + dbError +
                                      "): the off-line parts name no download");
            said = true;
            continue;
        }
        auto last = db->LastDownload(station, port);
        if (!last) {
            if (!said)
                engine.GeneralMessage("The downloads into the units cannot be read (" +
                                      last.error() + "): the off-line parts name no download");
            said = true;
            continue;
        }
        if (!last.value) {
            engine.ChannelMessage("No download on this port is recorded for station '" + station +
                                      "': its parts name no download",
                                  c);
            continue;
        }
        // d refers into last, so it must not be used after the move into hold below.
        const store::DownloadRecord& d = *last.value;
        engine.ChannelMessage("Parts recorded with the download into unit \"" +
                                  d.unitIdentity.value_or("?") + "\" (job " +
                                  d.jobHash.value_or("?").substr(0, 12) + ")",
                              c);
        // Its good parts recorded so far took the block's first numbers.
        std::uint32_t goodParts = 0;
        // The search goes by number and series, and the key then picks out this very download.
        // With first 100, increment 1 and 5 good parts found, the next good part gets 105.
        if (d.firstNumber && d.numberCount)
            if (const auto found = db->FindDownloads(*d.firstNumber, d.series))
                for (const store::DownloadParts& parts : found.value)
                    if (parts.download.downloadKey == d.downloadKey)
                        goodParts = static_cast<std::uint32_t>(parts.good);
        downloads.hold(c, std::move(*last.value), goodParts);
    }
}

} // namespace korvel::operations
