#pragma once
// The channel engine: one application state driven by events (bytes received,
// receive error, hang-up, the 10 ms tick, operator commands). It acts on the
// world only through SerialPorts, PortSource, OperatorSurface and Clock.

#include <array>
#include <memory>
#include <span>
#include <string>

#include "link/channel_state.h"
#include "link/link_events.h"
#include "link/serial_ports.h"
#include "operations/message_log.h"
#include "operations/operator_surface.h"

namespace korvel::operations {

inline constexpr std::string_view kDeviceFoundFormat = "找到设备：%s!";
inline constexpr std::string_view kDeviceNotFoundPanel = "未找到设备！";
inline constexpr std::string_view kDeviceNotFoundLine = "未找到设备!";
inline constexpr std::string_view kInfoPanelDesignText = "Device = ??????";

// Handlers that later parts of the program plug in. Until one is plugged in,
// the event it would receive has nobody waiting for it and is dropped.
class ReplyDispatch {
public:
    virtual ~ReplyDispatch() = default;
    virtual void dispatchReply(int channel, std::uint8_t result) = 0;
};
class ProgressReports {
public:
    virtual ~ProgressReports() = default;
    virtual void handleProgressReport(int channel, std::span<const std::uint8_t> packet) = 0;
};
class FirmwareUpgrader {
public:
    virtual ~FirmwareUpgrader() = default;
    // Starts the upgrade of an older unit; does nothing without a valid file.
    virtual void upgradeOlderUnit(int channel) = 0;
};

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
    // Timer1, every 10 ms.
    void tick();

    // First showing: clears the channels, lists the ports and fixes
    // channelCount; sets the discovery-pending flag. Returns the ports listed.
    std::size_t PrepareStartupDiscovery();
    // Timer2: runs the start-up discovery once. Returns true when it ran.
    bool RunPendingDiscovery();
    void DiscoverUnits(); // BitBtnFindDevClick
    void CloseAllPorts();
    // The port handling of the off-line start.
    void ReopenPortsForOffline();

    void ChannelMessage(std::string_view text, int c) { log_.ChannelMessage(text, c); }
    void GeneralMessage(std::string_view text) { log_.GeneralMessage(text); }
    void PlainLine(std::string_view text) { log_.PlainLine(text); }
    void ClearInformation() { log_.Clear(); }

    void FinishOperation(int c, bool failed);
    void ReportResult(std::uint8_t code, int c);
    void ShowOnlineCount(long count);
    void SetStatusPanel(int panel, std::string text);
    void SetGauge(int c, const GaugeState& gauge);
    void SetInfoPanel(std::string text);

    void setReplyDispatch(ReplyDispatch* d) { replyDispatch_ = d; }
    void setProgressReports(ProgressReports* p) { progressReports_ = p; }
    void setFirmwareUpgrader(FirmwareUpgrader* u) { upgrader_ = u; }

    link::LinkState& link() { return *link_; }
    const link::LinkState& link() const { return *link_; }
    const MessageLog& log() const { return log_; }
    MessageLog& log() { return log_; }
    const GaugeState& gauge(int c) const { return gauges_[static_cast<std::size_t>(c)]; }
    const std::string& statusPanel(int panel) const {
        return statusPanels_[static_cast<std::size_t>(panel)];
    }
    const std::string& infoPanel() const { return infoPanel_; }
    OperatorSurface& surface() { return surface_; }
    Clock& clock() { return clock_; }
    link::SerialPorts& ports() { return ports_; }

private:
    // link::LinkEvents
    void portListChanged() override;
    void channelReset(int c) override;
    void findingDevice(int c) override;
    void deviceFound(int c, std::string_view identity) override;
    void deviceRejected(int c) override;
    void olderFirmwareFound(int c) override;
    void progressReport(int c, std::span<const std::uint8_t> packet) override;
    void decodeFailed(int c, std::uint8_t status) override;
    void replyReceived(int c, std::uint8_t result) override;

    link::SerialPorts& ports_;
    link::PortSource& source_;
    OperatorSurface& surface_;
    Clock& clock_;
    std::unique_ptr<link::LinkState> link_; // large fixed buffers: allocated once
    MessageLog log_;
    std::array<GaugeState, link::kMaxChannels> gauges_{};
    std::array<std::string, 4> statusPanels_;
    std::string infoPanel_;
    ReplyDispatch* replyDispatch_ = nullptr;
    ProgressReports* progressReports_ = nullptr;
    FirmwareUpgrader* upgrader_ = nullptr;
};

} // namespace korvel::operations
