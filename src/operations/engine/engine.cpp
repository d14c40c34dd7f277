#include "operations/engine/engine.h"

#include <algorithm>
#include <stdexcept>

#include "images/image_messages.h"
#include "link/discovery.h"
#include "link/receive_path.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"

namespace korvel::operations {

namespace {

// The defaults of the seams: nobody waits for the event yet.
class DroppedReplies : public ReplyDispatch {
    void dispatchReply(int, std::uint8_t, std::span<const std::uint8_t>) override {}
};
class DroppedReports : public ProgressReports {
    void handleProgressReport(int, std::span<const std::uint8_t>) override {}
};
class NoUpgrade : public FirmwareUpgrader {
    void upgradeOlderUnit(int) override {}
};

bool ValidChannel(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

// "%d" of the timeout texts replaced by the channel number.
std::string TimeoutLine(std::string_view format, int c) {
    std::string line(format);
    const auto at = line.find("%d");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(c + 1));
    return line;
}

} // namespace

Engine::Engine(link::SerialPorts& ports, link::PortSource& source, OperatorSurface& surface,
               Clock& clock)
    : ports_(ports), source_(source), surface_(surface), clock_(clock),
      link_(std::make_unique<link::LinkState>()),
      log_(surface, clock), statusPanels_{std::string(images::kFileChecksumPanel),
                                          std::string(images::kChipChecksumPanel), "",
                                          std::string(kOnlineCounterPanel) + "0"},
      infoPanel_(kInfoPanelDesignText), replyDispatch_(std::make_unique<DroppedReplies>()),
      progressReports_(std::make_unique<DroppedReports>()),
      upgrader_(std::make_unique<NoUpgrade>()) {}

Engine::~Engine() = default;

void Engine::onBytesReceived(int c, std::span<const std::uint8_t> bytes) {
    if (!ValidChannel(c)) return;
    const auto i = static_cast<std::size_t>(c);
    if (identityTicks_[i] != 0 && !identityWaitFixed_[i]) identityTicks_[i] = link::kTicksOnReceive;
    link::ReceiveChunk(*link_, c, bytes, *this);
}

void Engine::onReceiveError(int c) {
    if (!ValidChannel(c)) return;
    link::HandleReceiveError(*link_, c);
    // The reply the step waits for is lost: end the step as failed at once
    // rather than leaving the channel neither busy nor finished. Under an
    // open verification box the reply is already in; its verdict ends the step.
    const auto i = static_cast<std::size_t>(c);
    if (operations_[i].busy && !watchdogHeld_[i]) ReportResult(kLineErrorCode, c);
}

void Engine::onHangup(int c) {
    if (!ValidChannel(c)) return;
    link::HandleHangup(*link_, c, ports_, *this);
    // No reply can come any more: the operation ends now, red, instead of
    // waiting for its watchdog.
    const ChannelOperation& op = operations_[static_cast<std::size_t>(c)];
    if (op.busy) {
        log_.ChannelMessage(kUnitDisconnectedLine, c);
        FinishOperation(c, true, kUnitDisconnectedLine);
    } else if (!op.unit.empty()) {
        // A unit lost while idle: said, and (by Settle) its gauge greyed, so
        // that an empty place is not mistaken for a quiet one at the next batch.
        log_.GeneralMessage("Channel " + std::to_string(c + 1) + " (" +
                            link_->channels[static_cast<std::size_t>(c)].portName +
                            "): " + std::string(kUnitLostLine));
    }
    Settle(c, ChannelOutcome::Gone);
}

void Engine::tick() {
    for (auto& work : std::exchange(later_, {}))
        work();
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        auto& waiting = identityTicks_[static_cast<std::size_t>(c)];
        if (waiting != 0 && --waiting == 0) Settle(c, ChannelOutcome::Silent);
        WatchOperation(c);
    }
    AskParkedQuestion();
}

void Engine::AskAboutReply(int c, std::string text, std::function<void(BoxButton)> answered) {
    if (!ValidChannel(c)) return;
    parked_[static_cast<std::size_t>(c)] = true;
    HoldWatchdog(c, true);
    questions_.push_back({c, std::move(text), std::move(answered)});
}

void Engine::AskParkedQuestion() {
    // The window's box runs its own event loop, in which ticks go on: one box
    // at a time, the others wait their turn.
    if (asking_) return;
    while (!questions_.empty()) {
        ParkedQuestion q = std::move(questions_.front());
        questions_.pop_front();
        const auto i = static_cast<std::size_t>(q.channel);
        if (!parked_[i]) continue; // its step ended meanwhile
        static constexpr std::array<BoxButton, 2> kButtons = {BoxButton::Yes, BoxButton::Abort};
        asking_ = true;
        const BoxButton answer = surface_.question(q.text, kButtons, BoxButton::Abort);
        asking_ = false;
        if (!parked_[i]) continue;
        parked_[i] = false;
        HoldWatchdog(q.channel, false);
        if (q.answered) q.answered(answer);
        return;
    }
}

void Engine::WatchOperation(int c) {
    const auto i = static_cast<std::size_t>(c);
    const ChannelOperation& op = operations_[i];
    if (!op.busy) return;
    if (op.timedGauge) {
        GaugeState g = gauges_[i];
        if (g.position < g.maximum) {
            ++g.position;
            SetGauge(c, g);
        }
    }
    if (watchdogHeld_[i]) return;
    auto& ticks = link_->channels[i].timeoutTicks;
    // A busy channel always has ticks left; one that somehow has none times
    // out now instead of counting down from the top.
    if (ticks > 1) {
        --ticks;
        return;
    }
    ticks = 0;
    const std::string line = TimeoutLine(
        op.currentOperation == CodeValue(OperationCode::DownloadSetup) ? kProgrammerTimeoutFormat
                                                                       : kChipTimeoutFormat,
        c);
    GeneralMessage(line);
    FinishOperation(c, true, line);
}

void Engine::ResetChannels() {
    link_->devicesFound = 0;
    link_->channelCount = link::kMaxChannels;
    for (auto& ch : link_->channels)
        ch.Reset();
    for (auto& op : operations_)
        op.Reset();
    identityTicks_.fill(0);
    watchdogHeld_.fill(false);
    parked_.fill(false);
    questions_.clear();
    later_.clear();
}

std::size_t Engine::PrepareStartupDiscovery() {
    ResetChannels();
    return link::PrepareStartupDiscovery(*link_, source_, *this);
}

void Engine::ArmPendingDiscovery() {
    link_->discoveryPending = true;
}

bool Engine::RunPendingDiscovery() {
    if (!link::RunPendingDiscovery(*link_, ports_, source_, *this)) return false;
    AwaitIdentities();
    return true;
}

void Engine::DiscoverUnits() {
    link::DiscoverUnits(*link_, ports_, source_, *this);
    AwaitIdentities();
}

void Engine::AwaitIdentities() {
    identityTicks_.fill(0);
    identityWaitFixed_.fill(false);
    const std::size_t n = std::min<std::size_t>(link_->portList.size(), link_->channelCount);
    for (std::size_t c = 0; c < n; ++c)
        if (ports_.isOpen(static_cast<int>(c)) && !link_->channels[c].connected)
            identityTicks_[c] = link::kTicksOnDiscovery;
}

void Engine::AwaitIdentity(int c, std::uint16_t ticks, IdentityWait wait) {
    if (!ValidChannel(c)) return;
    identityTicks_[static_cast<std::size_t>(c)] = ticks;
    identityWaitFixed_[static_cast<std::size_t>(c)] = wait == IdentityWait::Fixed;
}

void Engine::CloseAllPorts() {
    link::CloseAllPorts(ports_);
}

void Engine::ReopenPortsForOffline() {
    log_.GeneralMessage(kOfflineStartLine);
    identityTicks_.fill(0);
    link::ReopenPortsForOffline(*link_, ports_, source_, *this);
}

void Engine::ForgetFirmwareFileVersion() {
    link_->firmwareFileVersion.fill(0);
}

void Engine::SetFirmwareFileVersion(const std::array<char, link::kVersionTokenMax>& version) {
    link_->firmwareFileVersion = version;
}

RequestSender Engine::sender(int c) {
    if (!ValidChannel(c)) throw std::out_of_range("no such channel");
    return RequestSender(*link_, ports_, c);
}

ConstChannelState Engine::channel(int c) const {
    const auto i = static_cast<std::size_t>(c);
    return {link_->channels.at(i), operations_.at(i)};
}

void Engine::SetStep(int c, std::uint8_t operationCode) {
    operations_.at(static_cast<std::size_t>(c)).currentOperation = operationCode;
}

void Engine::ArmStep(int c, int ticks, int steps) {
    const auto i = static_cast<std::size_t>(c);
    ChannelOperation& op = operations_.at(i);
    link::ChannelLink& ch = link_->channels[i];
    const bool first = !op.busy;
    if (first) {
        op.serialNumber.reset();
        op.serialSettled = false;
        op.chipUid.reset();
        op.exchangesRepeated = 0;
    }
    op.exchangeRepeats = 0;
    op.busy = true;
    op.blockIndex = 0;
    op.blockCount = static_cast<std::uint16_t>(steps);
    GaugeState g = gauges_[i];
    op.timedGauge = ticks != 0;
    ch.timeoutTicks = static_cast<std::uint16_t>(ticks != 0 ? ticks : kDefaultWatchTicks);
    op.armedTicks = ch.timeoutTicks;
    g.maximum = ticks != 0 ? ticks : steps;
    g.position = kArmedBarPosition;
    g.colour = GaugeColour::Blue;
    SetGauge(c, g);
    StepStarted(c, first);
}

void Engine::SetBlockIndex(int c, std::uint16_t index) {
    operations_.at(static_cast<std::size_t>(c)).blockIndex = index;
}

void Engine::SetAutoSequence(int c, bool on) {
    operations_.at(static_cast<std::size_t>(c)).autoSequence = on;
}

void Engine::SetTimedGauge(int c, bool on) {
    operations_.at(static_cast<std::size_t>(c)).timedGauge = on;
}

void Engine::ClearReceived(int c) {
    link_->channels.at(static_cast<std::size_t>(c)).rxCount = 0;
}

void Engine::SetConnected(int c, bool connected) {
    link_->channels.at(static_cast<std::size_t>(c)).connected = connected;
}

void Engine::SetChipUid(int c, std::string uid) {
    operations_.at(static_cast<std::size_t>(c)).chipUid = std::move(uid);
}

void Engine::SetSerialNumber(int c, std::uint32_t number) {
    ChannelOperation& op = operations_.at(static_cast<std::size_t>(c));
    op.serialNumber = number;
    op.serialSettled = false;
}

bool Engine::MarkSerialSettled(int c) {
    ChannelOperation& op = operations_.at(static_cast<std::size_t>(c));
    if (!op.serialNumber || op.serialSettled) return false;
    op.serialSettled = true;
    return true;
}

void Engine::CountOfflinePart(int c, bool good) {
    ChannelOperation& op = operations_.at(static_cast<std::size_t>(c));
    ++(good ? op.offlineOkCount : op.offlineFailCount);
}

void Engine::DropReply(int c) {
    // Observers hear the end like any other: the batch, the command line's
    // wait and the ledger each keep their own account of the channel.
    if (operations_.at(static_cast<std::size_t>(c)).busy)
        FinishOperation(c, true, kUnexpectedReplyLine);
}

void Engine::FinishOperation(int c, bool failed, std::string_view why,
                             std::optional<std::uint8_t> code) {
    EndOperation(c, failed, why, code);
}

void Engine::StepStarted(int c, bool first) {
    Notify([&](EngineObserver& o) { o.stepStarted(c, first); });
}

void Engine::EndOperation(int c, bool failed, std::string_view why,
                          std::optional<std::uint8_t> code) {
    ChannelOperation& op = operations_[static_cast<std::size_t>(c)];
    op.endMessage = why;
    op.endCode = code;
    op.busy = false;
    op.currentOperation = link::kOperationIdle;
    op.autoSequence = false;
    link_->channels[static_cast<std::size_t>(c)].timeoutTicks = 0;
    parked_[static_cast<std::size_t>(c)] = false;
    watchdogHeld_[static_cast<std::size_t>(c)] = false;
    GaugeState g = gauges_[static_cast<std::size_t>(c)];
    g.colour = failed ? GaugeColour::Red : GaugeColour::Blue;
    g.position = g.maximum;
    SetGauge(c, g);
    Notify([&](EngineObserver& o) { o.operationFinished(c, failed); });
    if (std::none_of(operations_.begin(), operations_.end(),
                     [](const ChannelOperation& o) { return o.busy; }))
        Notify([](EngineObserver& o) { o.allChannelsIdle(); });
}

void Engine::HoldWatchdog(int c, bool held) {
    if (ValidChannel(c)) watchdogHeld_[static_cast<std::size_t>(c)] = held;
}

void Engine::ReportResult(std::uint8_t code, int c, std::string_view detail) {
    const std::string message = ResultMessage(code);
    std::string why = message;
    if (!detail.empty()) why += " (" + std::string(detail) + ")";
    EndOperation(c, !IsSuccess(code), why, code);
    if (IsSuccess(code)) surface_.beep();
    log_.ChannelMessage(message, c);
}

void Engine::ShowOnlineCount(long count) {
    SetStatusPanel(kOnlineCounterPanelIndex,
                   std::string(kOnlineCounterPanel) + std::to_string(count));
}

void Engine::SetStatusPanel(int panel, std::string text) {
    if (panel < 0 || panel >= static_cast<int>(statusPanels_.size())) return;
    statusPanels_[static_cast<std::size_t>(panel)] = std::move(text);
    surface_.statusPanelChanged(panel, statusPanels_[static_cast<std::size_t>(panel)]);
}

void Engine::SetGauge(int c, const GaugeState& gauge) {
    gauges_[static_cast<std::size_t>(c)] = gauge;
    surface_.gaugeChanged(c, gauge);
}

void Engine::SetInfoPanel(std::string text) {
    infoPanel_ = std::move(text);
    surface_.infoPanelChanged(infoPanel_);
}

void Engine::setReplyDispatch(std::unique_ptr<ReplyDispatch> dispatch) {
    replyDispatch_ = dispatch ? std::move(dispatch) : std::make_unique<DroppedReplies>();
}

void Engine::setProgressReports(std::unique_ptr<ProgressReports> reports) {
    progressReports_ = reports ? std::move(reports) : std::make_unique<DroppedReports>();
}

void Engine::setFirmwareUpgrader(std::unique_ptr<FirmwareUpgrader> upgrader) {
    upgrader_ = upgrader ? std::move(upgrader) : std::make_unique<NoUpgrade>();
}

template <typename F> void Engine::Notify(F&& f) {
    // A copy: an observer may unsubscribe while it is told.
    const std::vector<EngineObserver*> observers = observers_;
    for (EngineObserver* o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) f(*o);
}

void Engine::Settle(int c, ChannelOutcome outcome) {
    const auto i = static_cast<std::size_t>(c);
    if (outcome != ChannelOutcome::Rejected) identityTicks_[i] = 0;
    ChannelPresence& presence = presence_[i];
    if (outcome == ChannelOutcome::Connected)
        presence = ChannelPresence::Connected;
    else if (outcome == ChannelOutcome::Gone && presence == ChannelPresence::Connected)
        presence = ChannelPresence::Lost;
    else if (presence != ChannelPresence::Connected && presence != ChannelPresence::Lost)
        presence = ChannelPresence::Absent; // silent, refused, or its port gone
    // Grey means nobody is there: a unit that is idle or busy keeps its colour.
    GaugeState g = gauges_[i];
    g.enabled = presence == ChannelPresence::Connected;
    SetGauge(c, g);
    Notify([&](EngineObserver& o) { o.channelSettled(c, outcome); });
}

void Engine::portListChanged() {
    surface_.portListChanged(link_->portList, link_->portListText);
}

void Engine::channelReset(int c) {
    ChannelOperation& op = operations_[static_cast<std::size_t>(c)];
    op.busy = false;
    presence_[static_cast<std::size_t>(c)] = ChannelPresence::None;
    GaugeState g = gauges_[static_cast<std::size_t>(c)];
    g.enabled = false;
    g.position = 0;
    g.colour = GaugeColour::Blue;
    SetGauge(c, g);
}

void Engine::findingDevice(int c) {
    operations_[static_cast<std::size_t>(c)].exchangeRepeats = 0;
    log_.GeneralMessage(std::string(kFindingDevicePrefix) + std::to_string(c + 1) +
                        std::string(kFindingDeviceDots));
}

void Engine::deviceFound(int c, std::string_view identity) {
    operations_[static_cast<std::size_t>(c)].currentOperation = link::kOperationIdle;
    operations_[static_cast<std::size_t>(c)].unit = identity;
    SetInfoPanel(std::string(identity));
    log_.ChannelMessage(std::string(kDeviceFoundPrefix) + std::string(identity) + "!", c);
    Settle(c, ChannelOutcome::Connected);
}

void Engine::deviceRejected(int c) {
    // Only an answer to discovery's identify request can be a unit refused.
    // Anything else on a channel nobody asked (the acknowledgement of the
    // off-line restart on a reopened port) is no verdict on its unit.
    if (identityTicks_[static_cast<std::size_t>(c)] == 0) return;
    SetInfoPanel(std::string(kDeviceNotFoundPanel));
    log_.ChannelMessage(kDeviceNotFoundLine, c);
    Settle(c, ChannelOutcome::Rejected);
}

void Engine::olderFirmwareFound(int c) {
    upgrader_->upgradeOlderUnit(c);
    // An upgrade that took the unit on leaves it connected: its identity wait
    // is over, the upgrade's own watchdog watches it from here.
    if (link_->channels[static_cast<std::size_t>(c)].connected)
        Settle(c, ChannelOutcome::Connected);
}

void Engine::progressReport(int c, std::span<const std::uint8_t> packet) {
    progressReports_->handleProgressReport(c, packet);
}

bool Engine::RepeatExchange(int c) {
    const auto i = static_cast<std::size_t>(c);
    ChannelOperation& op = operations_[i];
    // Only a step that waits for this reply repeats (a verification box held
    // open means its reply is already in).
    if (!op.busy || watchdogHeld_[i] || op.exchangeRepeats >= kMaxExchangeRepeats) return false;
    link::ChannelLink& ch = link_->channels[i];
    if (ch.txLength == 0) return false;
    // Whatever is still held is the rest of the damaged reply.
    ch.rxCount = 0;
    ++op.exchangeRepeats;
    ch.timeoutTicks = std::max(ch.timeoutTicks, op.armedTicks);
    // A request the port does not take is simply not sent, and not counted
    // as repeated: the watchdog rules.
    if (link::ResendLastRequest(*link_, c, ports_)) {
        ++op.exchangesRepeated;
        ++op.repeatedSinceStart;
    }
    return true;
}

void Engine::decodeFailed(int c, std::uint8_t status) {
    // A frame the line broke (a bad escape, a packet cut short).
    if (status == link::kStatusPacketError && RepeatExchange(c)) return;
    ReportResult(status, c);
}

void Engine::replyReceived(int c, std::uint8_t result, std::span<const std::uint8_t> packet) {
    // The reply failed its CRC here, or the unit says the request failed it
    // there: either way the same bytes go again.
    if (result == link::kStatusCrcMismatch && RepeatExchange(c)) return;
    operations_[static_cast<std::size_t>(c)].exchangeRepeats = 0;
    replyDispatch_->dispatchReply(c, result, packet);
}

Engine::Subscription::Subscription(Engine& engine, EngineObserver& observer)
    : engine_(&engine), observer_(&observer) {
    engine.observers_.push_back(&observer);
}

Engine::Subscription::Subscription(Subscription&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)),
      observer_(std::exchange(other.observer_, nullptr)) {}

Engine::Subscription& Engine::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        release();
        engine_ = std::exchange(other.engine_, nullptr);
        observer_ = std::exchange(other.observer_, nullptr);
    }
    return *this;
}

Engine::Subscription::~Subscription() {
    release();
}

void Engine::Subscription::release() {
    if (engine_ == nullptr) return;
    auto& list = engine_->observers_;
    list.erase(std::remove(list.begin(), list.end(), observer_), list.end());
    engine_ = nullptr;
    observer_ = nullptr;
}

} // namespace korvel::operations
