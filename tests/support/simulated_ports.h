#pragma once
// Serial ports with simulated units plugged straight in: the engine meets a
// unit end to end, in process, without pseudo-terminals or an event loop.
// As on a real port, nothing arrives inside a call into the port: the test
// delivers what the units sent with deliver().

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "link/serial_ports.h"
#include "operations/engine/engine.h"
#include "support/fakes.h"
#include "unit.h"

namespace korvel::testing {

class SimulatedPorts : public link::SerialPorts {
public:
    PortEvents events; // where deliver() sends the units' bytes and the hang-ups

    void plug(const std::string& name, sim::UnitConfig config) {
        units_.insert_or_assign(name, Plugged{sim::Unit(std::move(config)), {}});
    }
    // The channel holding the unit hangs up, on the next deliver().
    void unplug(const std::string& name) {
        if (const auto c = holder(name)) pending_.hangup(*c);
        units_.erase(name);
    }
    // Bytes of the unit's own making (noise, a hand-built frame).
    void unitSends(const std::string& name, std::span<const std::uint8_t> bytes) {
        if (const auto c = holder(name)) pending_.bytes(*c, bytes);
    }
    // A line error (framing, parity) on the port holding the unit.
    void injectReceiveError(const std::string& name) {
        if (const auto c = holder(name)) pending_.receiveError(*c);
    }
    bool held(const std::string& name) const { return holder(name).has_value(); }
    // Everything the program wrote to the unit.
    std::vector<std::uint8_t> receivedBy(const std::string& name) const {
        const auto it = units_.find(name);
        return it == units_.end() ? std::vector<std::uint8_t>{} : it->second.received;
    }
    void deliver() { pending_.deliver(*this, events); }

    bool open(int c, const std::string& name) override {
        if (!validChannel(c)) return false;
        pending_.newOpening(c);
        open_[static_cast<std::size_t>(c)].reset();
        if (!units_.contains(name) || held(name)) {
            pending_.hangup(c);
            return false;
        }
        open_[static_cast<std::size_t>(c)] = name;
        return true;
    }
    void close(int c) override {
        if (!isOpen(c)) return;
        pending_.newOpening(c);
        open_[static_cast<std::size_t>(c)].reset();
    }
    bool isOpen(int c) const override {
        return validChannel(c) && open_[static_cast<std::size_t>(c)].has_value();
    }
    bool write(int c, std::span<const std::uint8_t> bytes) override {
        if (!isOpen(c) || bytes.empty()) return false;
        const auto unit = units_.find(*open_[static_cast<std::size_t>(c)]);
        // Unplugged and not yet noticed: the bytes leave and reach nobody.
        if (unit == units_.end()) return true;
        unit->second.received.insert(unit->second.received.end(), bytes.begin(), bytes.end());
        for (const auto& reply : unit->second.unit.Receive(bytes))
            pending_.bytes(c, reply);
        return true;
    }

private:
    struct Plugged {
        sim::Unit unit;
        std::vector<std::uint8_t> received;
    };

    static bool validChannel(int c) { return c >= 0 && c < static_cast<int>(link::kMaxChannels); }
    std::optional<int> holder(const std::string& name) const {
        for (std::size_t i = 0; i < open_.size(); ++i)
            if (open_[i] == name) return static_cast<int>(i);
        return std::nullopt;
    }

    std::map<std::string, Plugged> units_;
    std::array<std::optional<std::string>, link::kMaxChannels> open_{};
    PendingPortEvents pending_;
};

// Routes the ports' events into the engine, as the real adapter's signals are.
inline PortEvents ToEngine(operations::Engine& engine) {
    return {
        [&engine](int c, std::span<const std::uint8_t> bytes) { engine.onBytesReceived(c, bytes); },
        [&engine](int c) { engine.onReceiveError(c); },
        [&engine](int c) { engine.onHangup(c); },
    };
}

} // namespace korvel::testing
