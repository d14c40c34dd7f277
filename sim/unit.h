#pragma once
// One simulated programmer unit: bytes from the program in, wire bytes of
// its replies out. No I/O and no clock, so every behaviour is testable.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bit_errors.h"
#include "chip_times.h"
#include "faults.h"
#include "link/protocol.h"
#include "offline_run.h"
#include "request_handler.h"
#include "request_log.h"

namespace korvel::sim {

struct UnitConfig {
    std::string identityText; // sent in the identify reply
    // The units' minimum is the default: an identity reply whose CRC bytes
    // are not valid, and a restart on the upgrade end request without an
    // answer. These make a unit stricter than it must be.
    bool identityCrc = false;
    bool ackUpgradeEnd = false;
    bool silent = false; // never answers anything
    bool noise = false;  // random non-delimiter bytes before every frame
    std::uint32_t noiseSeed = 1;
    double bitErrorRate = 0;        // each bit either way flipped with this probability
    std::uint64_t bitErrorSeed = 0; // the unit's own: its flips do not depend on others
    int unitNumber = 1;             // gives the chip its unique ID
    std::uint32_t uidSeed = 0;      // the simulator's part of every chip's ID
    UnitFaults faults{};
    ChipTimes chipTimes{};
    OfflineConfig offline{}; // what it programs on its own after a restart
};

class Unit {
public:
    struct Reply {
        std::vector<std::uint8_t> wire;
        // What the chip spends before the reply can start: due after the
        // request's last byte plus this.
        std::chrono::nanoseconds chipTime{0};
        // A reply passes wherever its bytes are wanted.
        operator std::span<const std::uint8_t>() const { return wire; }
    };
    using Replies = std::vector<Reply>;
    using Recorder = std::function<void(const RequestRecord&)>;

    explicit Unit(UnitConfig config);

    // Feeds bytes received from the program, in any split: a frame may span
    // several calls and one call may carry several frames. Returns each
    // reply, in request order; with noise on, each reply's wire begins with
    // its noise. `now` is when the bytes were all in, on any clock the caller
    // keeps using for DueReports; off-line programming starts then.
    Replies Receive(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds now = {});

    // After a download, the finish-and-restart request starts off-line
    // programming: the reports due by `now`, at most `maxReports`, in order.
    Replies DueReports(std::chrono::nanoseconds now,
                       std::size_t maxReports = static_cast<std::size_t>(-1));
    // When the next report is due; nullopt when the unit is not programming
    // on its own.
    std::optional<std::chrono::nanoseconds> NextReportDue() const;

    // The program closed the port (or died): the rest of a request it was
    // sending will never come, so its beginning is dropped.
    void DropPartialRequest();

    // Called with a record of every frame received, answered or not.
    void SetRecorder(Recorder recorder) { recorder_ = std::move(recorder); }

    // The disconnect fault has struck: the unit takes nothing more, and its
    // terminal is to be closed once the replies so far are out.
    bool disconnected() const { return disconnected_; }

    const UnitConfig& config() const { return config_; }
    // The identity it reports now: a firmware upgrade changes its version.
    const std::string& identityText() const { return identity_; }
    const SimChip& chip() const { return handler_.chip(); }
    const DownloadStore& store() const { return handler_.store(); }

private:
    void HandleFrame(std::span<std::uint8_t> frame, Replies& out);
    void HandleRequest(std::span<const std::uint8_t> packet, RequestRecord& record, Replies& out);
    // Returns the reply's bytes on the wire.
    // Returns the reply's bytes on the wire; lastReplyFlips_ says how many
    // of its bits the line flipped.
    std::size_t Send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds chipTime,
                     Replies& out);
    // The fail-every fault: whether this request begins the programming of
    // a chip that is to fail.
    bool FailsThisChip(std::uint8_t command);
    void Emit(const RequestRecord& record) {
        if (recorder_) recorder_(record);
    }
    // What a request the unit carried out does beyond its reply: a restart
    // starts programming on its own, a new firmware restarts it too.
    void AfterRequest(std::uint8_t command, std::uint8_t code);
    void StartOfflineRun();
    void AdvanceOfflineRun();

    UnitConfig config_;
    std::string identity_;
    RequestHandler handler_;
    Recorder recorder_;
    unsigned requests_ = 0; // of the command set, identify left out
    unsigned replies_ = 0;
    unsigned chipsProgrammed_ = 0; // programming runs begun, for the fail-every fault
    bool programming_ = false;     // the last request programmed a flash block
    bool silenced_ = false;
    bool disconnected_ = false;
    std::vector<std::uint8_t> rx_; // bytes of an unfinished frame
    // Room for the largest request with every byte escaped; anything longer
    // is not a request and is dropped by the extraction or the decoder.
    std::array<std::uint8_t, link::kMaxWireSize> frame_{};
    std::array<std::uint8_t, link::kMaxPacketSize> packet_{};
    std::mt19937 noiseRng_;
    BitErrors requestErrors_;  // on the bytes the program sends
    BitErrors replyErrors_;    // on the bytes the unit sends
    std::uint64_t rxBase_ = 0; // stream offset of rx_[0]
    // Stream offsets of request bytes hit and not yet put down to a frame.
    std::vector<std::uint64_t> requestHits_;
    std::size_t frameFlips_ = 0; // bits flipped in the frame being handled, or before it
    std::size_t lastReplyFlips_ = 0;
    std::chrono::nanoseconds now_{0}; // when the bytes being handled were in
    std::optional<OfflineRun> offline_;
    std::optional<ScheduledReport> offlineNext_;
    std::chrono::nanoseconds offlineNextAt_{0};
};

} // namespace korvel::sim
