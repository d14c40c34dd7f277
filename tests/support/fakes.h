#pragma once
// Recording fakes of the engine's interfaces, shared by the core tests.

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_ports.h"
#include "operations/engine/operator_surface.h"

namespace korvel::testing {

// Where a test port delivers its events: set the ones the test listens to.
struct PortEvents {
    std::function<void(int, std::span<const std::uint8_t>)> bytesReceived;
    std::function<void(int)> receiveError;
    std::function<void(int)> hangup;
};

// Port events held back until the test delivers them, as a real port's wait
// for the event loop. An event of an earlier opening of its channel is dropped:
// a real port reports nothing from before it was closed or reopened.
class PendingPortEvents {
public:
    // Every open attempt, and every close of an open port, starts an opening.
    void newOpening(int c) { ++generation_[static_cast<std::size_t>(c)]; }
    void bytes(int c, std::span<const std::uint8_t> bytes) {
        push(Kind::Bytes, c, {bytes.begin(), bytes.end()});
    }
    void receiveError(int c) { push(Kind::Error, c, {}); }
    void hangup(int c) { push(Kind::Hangup, c, {}); }
    bool empty() const { return queue_.empty(); }

    // Delivers everything queued, including what the sink queues in reaction.
    // A hang-up closes the port before it is reported, as a real adapter does.
    void deliver(link::SerialPorts& ports, const PortEvents& sink) {
        while (!queue_.empty()) {
            const Event e = std::move(queue_.front());
            queue_.pop_front();
            if (e.generation != generation_[static_cast<std::size_t>(e.channel)]) continue;
            switch (e.kind) {
            case Kind::Bytes:
                if (ports.isOpen(e.channel) && sink.bytesReceived)
                    sink.bytesReceived(e.channel, e.bytes);
                break;
            case Kind::Error:
                if (ports.isOpen(e.channel) && sink.receiveError) sink.receiveError(e.channel);
                break;
            case Kind::Hangup:
                ports.close(e.channel);
                if (sink.hangup) sink.hangup(e.channel);
                break;
            }
        }
    }

private:
    enum class Kind { Bytes, Error, Hangup };
    struct Event {
        Kind kind;
        int channel;
        std::uint32_t generation;
        std::vector<std::uint8_t> bytes;
    };
    void push(Kind kind, int c, std::vector<std::uint8_t> bytes) {
        queue_.push_back({kind, c, generation_[static_cast<std::size_t>(c)], std::move(bytes)});
    }

    std::array<std::uint32_t, 8> generation_{};
    std::deque<Event> queue_;
};

class FakePorts : public link::SerialPorts {
public:
    std::map<std::string, bool> openable; // names that open; others fail
    std::array<std::optional<std::string>, 8> openName{};
    std::vector<std::pair<int, std::vector<std::uint8_t>>> writes;
    int failNextOpens = 0;
    PortEvents events; // where deliver() sends the queued events

    // Opens exclusively: a name held by another channel fails. A failed open
    // queues a hang-up of its channel.
    bool open(int c, const std::string& name) override {
        pending_.newOpening(c);
        auto it = openable.find(name);
        if (it == openable.end() || !it->second || heldElsewhere(c, name)) {
            openName[static_cast<std::size_t>(c)].reset();
            pending_.hangup(c);
            return false;
        }
        openName[static_cast<std::size_t>(c)] = name;
        return true;
    }
    void close(int c) override {
        if (isOpen(c)) pending_.newOpening(c);
        openName[static_cast<std::size_t>(c)].reset();
    }
    bool isOpen(int c) const override { return openName[static_cast<std::size_t>(c)].has_value(); }
    bool write(int c, std::span<const std::uint8_t> bytes) override {
        if (!isOpen(c) || bytes.empty()) return false;
        writes.emplace_back(c, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }

    // What the unit on channel c does; it reaches `events` on deliver().
    void queueBytes(int c, std::span<const std::uint8_t> bytes) { pending_.bytes(c, bytes); }
    void queueReceiveError(int c) { pending_.receiveError(c); }
    void queueHangup(int c) { pending_.hangup(c); }
    void deliver() { pending_.deliver(*this, events); }

private:
    bool heldElsewhere(int c, const std::string& name) const {
        for (std::size_t i = 0; i < openName.size(); ++i)
            if (static_cast<int>(i) != c && openName[i] == name) return true;
        return false;
    }

    PendingPortEvents pending_;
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
    void notice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
    // Answers with `nextAnswer` when set, else with the safe answer.
    operations::BoxButton question(const std::string& text,
                                   std::span<const operations::BoxButton> buttons,
                                   operations::BoxButton safeAnswer) override {
        questions.push_back({text, {buttons.begin(), buttons.end()}, safeAnswer});
        return nextAnswer.value_or(safeAnswer);
    }
    void beep() override { ++beeps; }
    void flashViewChanged(const images::HexViewWindow& window) override { flashView = window; }
    void nvmViewChanged(const images::NvmViewUpdate& view) override { nvmView = view; }
    void productNameChanged(const std::string& name) override { productName = name; }

    struct Question {
        std::string text;
        std::vector<operations::BoxButton> buttons;
        operations::BoxButton safeAnswer;
    };
    std::vector<Question> questions;
    std::optional<operations::BoxButton> nextAnswer;
    std::optional<images::HexViewWindow> flashView;
    std::optional<images::NvmViewUpdate> nvmView;
    std::string productName;
};

class FixedClock : public operations::Clock {
public:
    std::string time = "12:34:56";
    std::string date = "2026-12-15";
    std::string timeText() override { return time; }
    std::string dateText() override { return date; }
};

} // namespace korvel::testing
