#pragma once
// One run of the program: the application state, the channel engine, the
// programming settings record with the random source of its blocks, the log
// files of the run, the chips the units finish off line, and the units'
// firmware upgrade with the firmware loaded at start-up. The window and
// the command line build it the same way over their own ports, surface and
// clock; every command is a function over it.

#include <functional>
#include <memory>
#include <vector>

#include "link/serial_ports.h"
#include "operations/application_state.h"
#include "operations/commands/batch_summary.h"
#include "operations/commands/job.h"
#include "operations/engine/engine.h"
#include "operations/engine/operator_surface.h"
#include "operations/engine/random_source.h"
#include "operations/firmware/firmware_upgrade.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/logs/run_logs.h"
#include "operations/settings/program_settings.h"
#include "operations/steps/good_chips.h"
#include "operations/steps/offline_parts.h"
#include "operations/steps/yield_watch.h"

namespace korvel::operations {

class Session {
public:
    Session(link::SerialPorts& ports, link::PortSource& source, OperatorSurface& surface,
            Clock& clock);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ApplicationState& state() { return *state_; }
    const ApplicationState& state() const { return *state_; }
    Engine& engine() { return engine_; }
    const Engine& engine() const { return engine_; }
    MessageLog& log() { return engine_.log(); }
    OperatorSurface& surface() { return engine_.surface(); }
    ProgramSettings& settings() { return settings_; }
    // The settings controls as the operator left them; the window mirrors
    // them, the command line sets them from its options.
    SettingsForm& form() { return form_; }
    const SettingsForm& form() const { return form_; }
    const ProgramSettings& settings() const { return settings_; }
    RandomSource& random() { return random_; }
    // The job of the running (or last) batch; an empty job before the first.
    const Job& job() const { return job_ ? *job_ : EmptyJob(); }
    std::shared_ptr<const Job> sharedJob() const { return job_; }
    // Freezes the loaded state and the settings record into the job the
    // channels about to start will run. Only while every channel is idle.
    void FreezeJob();

    // Where Read Chip Memory puts the chip's bytes until the read is complete.
    std::vector<std::uint8_t>& flashReadBuffer() { return flashRead_; }

    // The serial-number ledger the front end opened; nullptr when serial
    // numbers are off (no database is needed then). Set while every channel
    // is idle; jobs frozen with it give each chip on line its own number.
    SerialLedger* serialLedger() { return serialLedger_.get(); }
    void setSerialLedger(std::unique_ptr<SerialLedger> ledger) {
        serialLedger_ = std::move(ledger);
    }

    // The on-line counter and the serial-number controls it advances.
    GoodChips& goodChips() { return goodChips_; }
    const GoodChips& goodChips() const { return goodChips_; }

    // The counts of the shift and the line at the end of each batch.
    BatchSummary& batchSummary() { return batchSummary_; }
    const BatchSummary& batchSummary() const { return batchSummary_; }

    // The shift's good and failed chips per channel, and the drift alarm.
    YieldWatch& yieldWatch() { return yieldWatch_; }
    const YieldWatch& yieldWatch() const { return yieldWatch_; }

    // The window's log files: journal, records, shutdown log; and the
    // counters of finished parts.
    RunLogs& runLogs() { return runLogs_; }

    // The firmware file and the upgrades of the units.
    FirmwareUpgrade& upgrade() { return upgrade_; }
    // The chips the units finish off line; the front end says where their
    // records go.
    OfflineParts& offlineParts() { return *offlineParts_; }

    // What writes the shutdown log; the log writers plug in here.
    void setShutdownLog(std::function<void()> writeLog) { shutdownLog_ = std::move(writeLog); }

    // The end of a run: every open port is closed, then the shutdown log is
    // written. Runs once; later calls do nothing.
    void Shutdown();
    bool shutDown() const { return shutDown_; }

private:
    static const Job& EmptyJob();

    std::unique_ptr<ApplicationState> state_; // 4 MiB of image: on the heap
    std::shared_ptr<const Job> job_;
    std::vector<std::uint8_t> flashRead_;
    Engine engine_;
    ProgramSettings settings_;
    SettingsForm form_;
    SystemRandomSource random_;
    GoodChips goodChips_;
    BatchSummary batchSummary_{engine_};
    YieldWatch yieldWatch_{engine_};
    RunLogs runLogs_;
    FirmwareUpgrade upgrade_{engine_, random_};
    OfflineParts* offlineParts_ = nullptr; // owned by the engine
    std::unique_ptr<SerialLedger> serialLedger_;
    std::function<void()> shutdownLog_;
    bool shutDown_ = false;
};

} // namespace korvel::operations
