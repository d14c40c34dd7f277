/*
 * Passes port events to the link layer and turns what that layer reports back into log lines,
 * gauges, panels and handler calls. Engine hands itself to the link functions as their LinkEvents
 * listener, so the private overrides at the end can run inside the public calls above them. Shown
 * values are stored first and then announced to the surface, which keeps the getters and the
 * window in agreement.
 */
#include "operations/engine.h"

#include "link/discovery.h"
#include "link/receive_path.h"
#include "operations/result_codes.h"

namespace korvel::operations {

// These first texts are stored without telling the surface. The last panel starts with the wording
// that ShowOnlineCount later writes.
Engine::Engine(link::SerialPorts& ports, link::PortSource& source, OperatorSurface& surface,
               Clock& clock)
    : ports_(ports), source_(source), surface_(surface), clock_(clock),
      link_(std::make_unique<link::LinkState>()),
      log_(surface, clock), statusPanels_{"文件校验和：", "芯片校验和：", "", "联机计数器：0"},
      infoPanel_(kInfoPanelDesignText) {}

Engine::~Engine() = default;

void Engine::onBytesReceived(int c, std::span<const std::uint8_t> bytes) {
    // A channel outside 0..7 is dropped here, because the number is used further on as an array
    // index.
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    link::ReceiveChunk(*link_, c, bytes, *this);
}

void Engine::onReceiveError(int c) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    link::HandleReceiveError(*link_, c);
}

void Engine::onHangup(int c) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    link::HandleHangup(*link_, c, ports_, *this);
}

void Engine::tick() {
    // The per-operation watchdog arrives with the operation starters; until
    // then no channel is ever armed busy, so there is nothing to count down.
}

std::size_t Engine::PrepareStartupDiscovery() {
    link_->devicesFound = 0;
    // Starts from the full count; the link layer's preparation then runs on channels that are all
    // reset.
    link_->channelCount = link::kMaxChannels;
    for (auto& ch : link_->channels)
        ch.Reset();
    return link::PrepareStartupDiscovery(*link_, source_, *this);
}

bool Engine::RunPendingDiscovery() {
    return link::RunPendingDiscovery(*link_, ports_, source_, *this);
}

void Engine::DiscoverUnits() {
    link::DiscoverUnits(*link_, ports_, source_, *this);
}

void Engine::CloseAllPorts() {
    link::CloseAllPorts(ports_);
}

void Engine::ReopenPortsForOffline() {
    log_.GeneralMessage("Start Off-Line Programming......");
    link::ReopenPortsForOffline(*link_, ports_, source_, *this);
}

// Expects c within 0..7. It also clears autoSequence, so a caller that wants to continue a
// sequence has to read the flag beforehand.
void Engine::FinishOperation(int c, bool failed) {
    link::ChannelState& ch = link_->channels[static_cast<std::size_t>(c)];
    ch.busy = false;
    ch.currentOperation = link::kOperationIdle;
    ch.timeoutTicks = 0;
    ch.autoSequence = false;
    GaugeState g = gauges_[static_cast<std::size_t>(c)];
    g.colour = failed ? GaugeColour::Red : GaugeColour::Blue;
    // The bar is filled on failure as well; only the colour tells the outcomes apart.
    g.position = g.maximum;
    SetGauge(c, g);
}

void Engine::ReportResult(std::uint8_t code, int c) {
    // The channel is released before the beep and the line, so it is already idle when the
    // operator is told.
    FinishOperation(c, !IsSuccess(code));
    if (IsSuccess(code)) surface_.beep();
    log_.ChannelMessage(ResultMessage(code), c);
}

void Engine::ShowOnlineCount(long count) {
    SetStatusPanel(3, "联机计数器：" + std::to_string(count));
}

void Engine::SetStatusPanel(int panel, std::string text) {
    // An unknown panel number is ignored; with four panels, 0 to 3 are accepted.
    if (panel < 0 || panel >= static_cast<int>(statusPanels_.size())) return;
    statusPanels_[static_cast<std::size_t>(panel)] = std::move(text);
    // Passes the stored string, since text was moved from on the line before.
    surface_.statusPanelChanged(panel, statusPanels_[static_cast<std::size_t>(panel)]);
}

// Has no range check of its own, so callers must keep c within 0..7.
void Engine::SetGauge(int c, const GaugeState& gauge) {
    gauges_[static_cast<std::size_t>(c)] = gauge;
    surface_.gaugeChanged(c, gauge);
}

void Engine::SetInfoPanel(std::string text) {
    infoPanel_ = std::move(text);
    surface_.infoPanelChanged(infoPanel_);
}

void Engine::portListChanged() {
    surface_.portListChanged(link_->portList, link_->portListText);
}

// Changes three fields of the stored gauge and keeps the rest, its maximum included.
void Engine::channelReset(int c) {
    GaugeState g = gauges_[static_cast<std::size_t>(c)];
    g.enabled = false;
    g.position = 0;
    g.colour = GaugeColour::Blue;
    SetGauge(c, g);
}

void Engine::findingDevice(int c) {
    // Channels count from 0 but are shown from 1: channel 0 is announced as device 1.
    log_.GeneralMessage("查找设备" + std::to_string(c + 1) + "............");
}

void Engine::deviceFound(int c, std::string_view identity) {
    SetInfoPanel(std::string(identity));
    log_.ChannelMessage("找到设备：" + std::string(identity) + "!", c);
}

void Engine::deviceRejected(int c) {
    SetInfoPanel(std::string(kDeviceNotFoundPanel));
    log_.ChannelMessage(kDeviceNotFoundLine, c);
}

void Engine::olderFirmwareFound(int c) {
    if (upgrader_ != nullptr) upgrader_->upgradeOlderUnit(c);
}

void Engine::progressReport(int c, std::span<const std::uint8_t> packet) {
    if (progressReports_ != nullptr) progressReports_->handleProgressReport(c, packet);
}

void Engine::decodeFailed(int c, std::uint8_t status) {
    // The status is treated as a result code, so a packet that fails to decode also ends the
    // channel's operation.
    ReportResult(status, c);
}

void Engine::replyReceived(int c, std::uint8_t result) {
    // Nothing is finished here: the channel stays busy until the handler, or something it calls,
    // ends the operation.
    if (replyDispatch_ != nullptr) replyDispatch_->dispatchReply(c, result);
}

} // namespace korvel::operations
