#pragma once
// The channel engine: one application state driven by events (bytes received,
// receive error, hang-up, the 10 ms tick, operator commands). It acts on the
// world only through SerialPorts, PortSource, OperatorSurface and Clock, and
// reports what happened to its observers.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/channel_state.h"
#include "link/link_events.h"
#include "link/serial_ports.h"
#include "operations/engine/channel_state.h"
#include "operations/engine/engine_events.h"
#include "operations/engine/message_log.h"
#include "operations/engine/operator_surface.h"
#include "operations/engine/request_sender.h"

namespace korvel::operations {

struct EngineTestAccess; // tests set up link situations directly

// Times an exchange the line damaged is sent again before its chip fails.
inline constexpr int kMaxExchangeRepeats = 2;

class Engine : private link::LinkEvents {
public:
    Engine(link::SerialPorts& ports, link::PortSource& source, OperatorSurface& surface,
           Clock& clock);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Port events of channel c (0..7).
    void onBytesReceived(int c, std::span<const std::uint8_t> bytes);
    void onReceiveError(int c);
    void onHangup(int c);
    // Every 10 ms (the front end's tick): counts the identity wait after
    // discovery down, and for every busy channel advances a timed bar by one
    // and counts the operation watchdog down; a channel whose watchdog runs
    // out is reported timed out and finished as failed.
    void tick();

    // Clears every channel, link and operation part, as the window's first
    // showing does; devicesFound 0, channelCount 8.
    void ResetChannels();
    // First showing: lists the ports and fixes channelCount; sets the
    // discovery-pending flag. Returns the ports listed.
    std::size_t PrepareStartupDiscovery();
    // Sets the discovery-pending flag the start-up timer looks at.
    void ArmPendingDiscovery();
    // The start-up timer: runs the start-up discovery once. Returns true when it ran.
    bool RunPendingDiscovery();
    // Closes every channel, lists the ports again and asks each for its unit.
    void DiscoverUnits();
    // How bytes received during an identity wait bear on it.
    enum class IdentityWait : std::uint8_t {
        Stretched, // each chunk gives the wait kTicksOnReceive again: an identity may be arriving
        Fixed,     // the wait ends when its ticks are up, whatever the line carries meanwhile
    };
    // Waits `ticks` for channel c's identity, as discovery does for every
    // channel: its channelSettled event says how the wait ended (Silent when
    // no identity came).
    void AwaitIdentity(int c, std::uint16_t ticks, IdentityWait wait = IdentityWait::Stretched);
    void CloseAllPorts();
    // The port handling of the off-line start.
    void ReopenPortsForOffline();
    // Without a firmware file no unit counts as older.
    void ForgetFirmwareFileVersion();
    // The loaded firmware file's version: a unit that reports an older one is
    // handed to the firmware upgrader at discovery.
    void SetFirmwareFileVersion(const std::array<char, link::kVersionTokenMax>& version);

    void ChannelMessage(std::string_view text, int c) { log_.ChannelMessage(text, c); }
    void GeneralMessage(std::string_view text) { log_.GeneralMessage(text); }
    void PlainLine(std::string_view text) { log_.PlainLine(text); }
    void ClearInformation() { log_.Clear(); }

    // Ends channel c's operation; `why` (kept in the channel's endMessage)
    // says how it ended, for front ends that summarise a run; `code`, when
    // given, is the channel's end code (the records' result).
    void FinishOperation(int c, bool failed, std::string_view why = {},
                         std::optional<std::uint8_t> code = std::nullopt);
    // The starters arm every step through here: the observers learn that a
    // step began, and whether it begins a new operation.
    void StepStarted(int c, bool first);
    // While held, channel c's watchdog does not count: the operator is
    // answering a box about that channel's reply and its unit waits.
    void HoldWatchdog(int c, bool held);
    // A question about channel c's reply, e.g. a verification difference:
    // parked, then asked from the next tick, outside the receive path, one box
    // at a time in the order parked (an OK box). The channel's watchdog is
    // held until it is answered. `answered` gets the button pressed, unless
    // the channel's step ended before the answer.
    void AskAboutReply(int c, std::string text, std::function<void(BoxButton)> answered);
    // Work for the next tick, after whatever the current event still writes.
    void Later(std::function<void()> work) { later_.push_back(std::move(work)); }
    bool questionParked(int c) const { return parked_[static_cast<std::size_t>(c)]; }

    // Ends the operation with the code's line; a failure's endMessage is the
    // code's message, followed by `detail` in brackets when one is given.
    void ReportResult(std::uint8_t code, int c, std::string_view detail = {});
    void ShowOnlineCount(long count);
    void SetStatusPanel(int panel, std::string text);
    void SetGauge(int c, const GaugeState& gauge);
    void SetInfoPanel(std::string text);

    // The engine owns what is plugged in; nullptr puts the dropping default back.
    void setReplyDispatch(std::unique_ptr<ReplyDispatch> dispatch);
    void setProgressReports(std::unique_ptr<ProgressReports> reports);
    void setFirmwareUpgrader(std::unique_ptr<FirmwareUpgrader> upgrader);

    // Observers stay registered while the returned handle lives.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Engine& engine, EngineObserver& observer);
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();

    private:
        void release();
        Engine* engine_ = nullptr;
        EngineObserver* observer_ = nullptr;
    };
    [[nodiscard]] Subscription Observe(EngineObserver& observer) { return {*this, observer}; }

    const link::LinkState& link() const { return *link_; }
    // The encoders bound to channel c (0..7), for the operation starters and
    // reply handlers: the only way they write to a channel's link state.
    RequestSender sender(int c);
    // One channel, read only. The methods below are the only writers of a
    // channel's state: starters, handlers, the ledger and the upgrader ask.
    ConstChannelState channel(int c) const;

    // The step whose reply channel c waits for (its handler is chosen by it).
    void SetStep(int c, std::uint8_t operationCode);
    // Marks channel c busy with `steps` blocks to go from block 0. With
    // `ticks` not 0 the bar runs by time up to `ticks` and the watchdog
    // allows `ticks`; with 0 the bar counts the steps and the watchdog allows
    // the default. The first step of an operation forgets the last chip's
    // serial number, UID and repeats.
    void ArmStep(int c, int ticks, int steps);
    void SetBlockIndex(int c, std::uint16_t index);
    void SetAutoSequence(int c, bool on);
    void SetTimedGauge(int c, bool on);
    // Drops what channel c has received and not yet framed.
    void ClearReceived(int c);
    // The unit is taken as connected (its firmware upgrade) or not (its
    // identity is to be asked again).
    void SetConnected(int c, bool connected);
    void SetChipUid(int c, std::string uid);
    // The serial number reserved for channel c's chip, its verdict not in yet.
    void SetSerialNumber(int c, std::uint32_t number);
    // Marks the verdict of channel c's serial number as in; false when there
    // is no number or it was settled already.
    bool MarkSerialSettled(int c);
    // A chip the unit finished on its own.
    void CountOfflinePart(int c, bool good);
    // A reply came that no step of channel c waits for: dropped; a channel
    // still busy ends as failed.
    void DropReply(int c);
    const MessageLog& log() const { return log_; }
    MessageLog& log() { return log_; }
    const GaugeState& gauge(int c) const { return gauges_[static_cast<std::size_t>(c)]; }
    // Whether a unit is in channel c's place; its gauge is greyed unless one is.
    ChannelPresence presence(int c) const { return presence_[static_cast<std::size_t>(c)]; }
    const std::string& statusPanel(int panel) const {
        return statusPanels_[static_cast<std::size_t>(panel)];
    }
    const std::string& infoPanel() const { return infoPanel_; }
    OperatorSurface& surface() { return surface_; }
    Clock& clock() { return clock_; }
    link::SerialPorts& ports() { return ports_; }

private:
    friend struct EngineTestAccess;

    // link::LinkEvents
    void portListChanged() override;
    void channelReset(int c) override;
    void findingDevice(int c) override;
    void deviceFound(int c, std::string_view identity) override;
    void deviceRejected(int c) override;
    void olderFirmwareFound(int c) override;
    void progressReport(int c, std::span<const std::uint8_t> packet) override;
    void decodeFailed(int c, std::uint8_t status) override;
    void replyReceived(int c, std::uint8_t result, std::span<const std::uint8_t> packet) override;

    // Sends channel c's last request again when the line damaged its reply (a
    // CRC failure, an undecodable frame) or the unit says the request was
    // damaged (0x23), at most kMaxExchangeRepeats times per exchange. False
    // when the exchange has had its repeats: the damage is then its verdict.
    bool RepeatExchange(int c);

    // Arms the identity watchdog of every channel discovery sent a request on.
    void AwaitIdentities();
    void WatchOperation(int c);
    void AskParkedQuestion();
    void EndOperation(int c, bool failed, std::string_view why, std::optional<std::uint8_t> code);
    void Settle(int c, ChannelOutcome outcome);
    template <typename F> void Notify(F&& f);

    link::SerialPorts& ports_;
    link::PortSource& source_;
    OperatorSurface& surface_;
    Clock& clock_;
    std::unique_ptr<link::LinkState> link_; // large fixed buffers: allocated once
    std::array<ChannelOperation, link::kMaxChannels> operations_{};
    // Ticks left for an identity reply after discovery; 0: not waiting.
    std::array<std::uint16_t, link::kMaxChannels> identityTicks_{};
    // Whether that wait is IdentityWait::Fixed: received bytes leave it as it is.
    std::array<bool, link::kMaxChannels> identityWaitFixed_{};
    std::array<bool, link::kMaxChannels> watchdogHeld_{};
    struct ParkedQuestion {
        int channel;
        std::string text;
        std::function<void(BoxButton)> answered;
    };
    std::deque<ParkedQuestion> questions_;
    std::vector<std::function<void()>> later_;
    std::array<bool, link::kMaxChannels> parked_{};
    bool asking_ = false;
    MessageLog log_;
    std::array<GaugeState, link::kMaxChannels> gauges_{};
    std::array<ChannelPresence, link::kMaxChannels> presence_{};
    std::array<std::string, 4> statusPanels_;
    std::string infoPanel_;
    std::unique_ptr<ReplyDispatch> replyDispatch_;
    std::unique_ptr<ProgressReports> progressReports_;
    std::unique_ptr<FirmwareUpgrader> upgrader_;
    std::vector<EngineObserver*> observers_;
};

} // namespace korvel::operations
