#pragma once
// Recording fakes of the engine's interfaces, shared by the core tests.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_ports.h"
#include "operations/operator_surface.h"

namespace korvel::testing {

class FakePorts : public link::SerialPorts {
public:
    std::map<std::string, bool> openable; // names that open; others fail
    std::array<std::optional<std::string>, 8> openName{};
    std::vector<std::pair<int, std::vector<std::uint8_t>>> writes;
    int failNextOpens = 0;

    bool open(int c, const std::string& name) override {
        auto it = openable.find(name);
        if (it == openable.end() || !it->second) return false;
        openName[static_cast<std::size_t>(c)] = name;
        return true;
    }
    void close(int c) override { openName[static_cast<std::size_t>(c)].reset(); }
    bool isOpen(int c) const override { return openName[static_cast<std::size_t>(c)].has_value(); }
    bool write(int c, std::span<const std::uint8_t> bytes) override {
        if (!isOpen(c) || bytes.empty()) return false;
        writes.emplace_back(c, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }
};

class FakePortSource : public link::PortSource {
public:
    std::vector<std::string> ports;
    std::vector<std::string> usablePorts() override { return ports; }
};

class RecordingSurface : public operations::OperatorSurface {
public:
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    std::array<operations::GaugeState, 8> gauges{};
    std::array<std::string, 4> panels{};
    std::string infoPanel;
    std::vector<std::string> portList;
    std::string portListText;
    int beeps = 0;

    void lineAppended(const std::string& line) override { lines.push_back(line); }
    void linesCleared() override { lines.clear(); }
    void gaugeChanged(int c, const operations::GaugeState& g) override {
        gauges[static_cast<std::size_t>(c)] = g;
    }
    void statusPanelChanged(int p, const std::string& t) override {
        panels[static_cast<std::size_t>(p)] = t;
    }
    void infoPanelChanged(const std::string& t) override { infoPanel = t; }
    void portListChanged(const std::vector<std::string>& p, const std::string& t) override {
        portList = p;
        portListText = t;
    }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    void beep() override { ++beeps; }
};

class FixedClock : public operations::Clock {
public:
    std::string time = "12:34:56";
    std::string date = "2026-12-15";
    std::string timeText() override { return time; }
    std::string dateText() override { return date; }
};

} // namespace korvel::testing
