// The information panel under a long run: 10,000 and 100,000 message lines
// through the engine's log into the window's panel, offscreen. The panel
// appends only the new lines (those of one event-loop turn in one append), so
// the time per line must be the same for both.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "app/gui/main_window.h"

namespace {

using namespace korvel;

class NoPorts : public link::SerialPorts {
public:
    bool open(int, const std::string&) override { return false; }
    void close(int) override {}
    bool isOpen(int) const override { return false; }
    bool write(int, std::span<const std::uint8_t>) override { return false; }
};

class NoPortSource : public link::PortSource {
public:
    std::vector<std::string> usablePorts() override { return {}; }
};

class BenchClock : public operations::Clock {
public:
    std::string timeText() override { return "12:34:56"; }
    std::string dateText() override { return "2026-12-15"; }
};

// The one QApplication of the benchmark process, created on first use.
QApplication* Application() {
    static int argc = 1;
    static char name[] = "korvel-bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

void BM_InfoPanelAppend(benchmark::State& state) {
    if (Application() == nullptr) {
        state.SkipWithError("another benchmark created a non-widget application first");
        return;
    }
    NoPorts ports;
    NoPortSource source;
    BenchClock clock;
    app::MainWindow window(ports, source, clock, {});
    window.setMessageBoxFunction([](const QString&) {}); // the start-up box
    window.show();
    QCoreApplication::processEvents();
    const int lines = static_cast<int>(state.range(0));
    const std::string text = "Channel 3: 开始Mian Flash数据校验...... block";
    for (auto _ : state) {
        window.ClearInformation1Click();
        for (int i = 0; i < lines; ++i) {
            window.engine().ChannelMessage(text, 2);
            // Lines arrive between events; let the panel repaint now and then.
            if (i % 1000 == 999) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["time_per_line"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_InfoPanelAppend)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
