// korvel-window-soak: the main window, offscreen, on simulated units for a
// long off-line shift. It downloads a job into the units (which then program
// parts on their own), takes their reports like korvel-qmt does, and prints
// at the sample points its own resident memory, CPU time, CPU per part, the
// information panel's line count and how late the event loop answered.
//
// The event loop's lateness stands for the answer to a click: every 100 ms a
// zero-delay timer is posted and the time until it runs is measured; a click
// waits for the same loop.
//
// Usage: korvel-window-soak --ports PATTERN --units N --chip NAME --load FILE
//          --parts TOTAL --dir DIR [--samples A,B,C] [--stall-ms MS]
// Output: one "sample ..." line per sample point and a "done ..." line, each
// of key=value pairs; exit 0 when TOTAL parts were counted, 1 otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <vector>

#include "app/gui/main_window.h"
#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "app/system_clock.h"
#include "operations/commands/image_commands.h"

namespace {

struct Options {
    std::string ports, chip, load, dir;
    int units = 8;
    long parts = 0;
    std::vector<long> samples;
    int stallMs = 30000;
};

std::string Value(const QStringList& args, const QString& name) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toStdString() : std::string();
}

// Resident set size in KiB, from /proc/self/status.
long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Bytes the allocator has handed out and not had back, in KiB: what RSS
// would be made of if nothing were kept for reuse (-1 where not known).
long HeapInUseKiB() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

// User + system CPU seconds of this process, from /proc/self/stat.
double CpuSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces, in brackets.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvel200QMT");
    const QStringList args = QApplication::arguments();
    Options o;
    o.ports = Value(args, "--ports");
    o.chip = Value(args, "--chip");
    o.load = Value(args, "--load");
    o.dir = Value(args, "--dir");
    if (!Value(args, "--units").empty()) o.units = std::stoi(Value(args, "--units"));
    if (!Value(args, "--parts").empty()) o.parts = std::stol(Value(args, "--parts"));
    if (!Value(args, "--stall-ms").empty()) o.stallMs = std::stoi(Value(args, "--stall-ms"));
    for (const QString& s :
         QString::fromStdString(Value(args, "--samples")).split(',', Qt::SkipEmptyParts))
        o.samples.push_back(s.toLong());
    if (o.ports.empty() || o.chip.empty() || o.load.empty() || o.dir.empty() || o.parts <= 0) {
        std::fputs("usage: korvel-window-soak --ports PATTERN --units N --chip NAME --load FILE "
                   "--parts TOTAL --dir DIR [--samples A,B,C] [--stall-ms MS]\n",
                   stderr);
        return 2;
    }
    std::sort(o.samples.begin(), o.samples.end());
    o.samples.erase(std::unique(o.samples.begin(), o.samples.end()), o.samples.end());

    korvel::app::QtSerialPorts ports;
    korvel::app::LinuxPortSource source(std::vector<std::string>{o.ports});
    korvel::app::SystemClock clock;
    korvel::app::MainWindow window(ports, source, clock, QStringList{});
    const QString dir = QString::fromStdString(o.dir);
    window.setLogLocations(dir, dir);
    window.setMessageBoxFunction([](const QString& text) {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
    });
    korvel::app::ConnectToEngine(ports, window.engine());
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>("InfoMemo");
    const auto& totals = window.session().runLogs().counters();
    auto counted = [&] { return static_cast<long>(totals.okTotal + totals.ngTotal); };

    // The event loop's lateness: worst since the last sample and overall.
    QElapsedTimer clockMs;
    clockMs.start();
    double worstMs = 0, worstSinceSample = 0;
    QTimer probe;
    probe.setInterval(100);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 posted = clockMs.nsecsElapsed();
        QTimer::singleShot(0, [&, posted] {
            const double late = static_cast<double>(clockMs.nsecsElapsed() - posted) / 1e6;
            worstMs = std::max(worstMs, late);
            worstSinceSample = std::max(worstSinceSample, late);
        });
    });
    probe.start();

    int status = 1;
    bool downloaded = false;
    std::size_t nextSample = 0;
    long lastParts = 0, lastProgressParts = -1;
    double lastCpu = CpuSeconds();
    qint64 lastProgressMs = 0;
    auto sample = [&](const char* what, long parts) {
        const double cpu = CpuSeconds();
        const long delta = parts - lastParts;
        std::printf(
            "%s parts=%ld rss_kib=%ld heap_kib=%ld cpu_s=%.2f cpu_ms_per_part=%.3f panel_lines=%d "
            "log_lines=%zu worst_loop_ms=%.1f elapsed_s=%.1f\n",
            what, parts, RssKiB(), HeapInUseKiB(), cpu,
            delta > 0 ? 1000.0 * (cpu - lastCpu) / delta : 0.0, memo->blockCount(),
            window.engine().log().count(), worstSinceSample,
            static_cast<double>(clockMs.elapsed()) / 1000.0);
        std::fflush(stdout);
        lastCpu = cpu;
        lastParts = parts;
        worstSinceSample = 0;
    };

    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clockMs.elapsed();
        if (!downloaded) {
            if (window.engine().link().devicesFound < o.units) {
                if (now > o.stallMs) {
                    std::fprintf(stderr, "only %d of %d units found\n",
                                 window.engine().link().devicesFound, o.units);
                    app.exit(1);
                }
                return;
            }
            if (!korvel::operations::SelectChipByName(window.session(), o.chip) ||
                korvel::operations::LoadObject(window.session(), korvel::images::LoadKind::Fresh,
                                               o.load)
                    .messageBox) {
                std::fprintf(stderr, "chip %s or image %s not taken\n", o.chip.c_str(),
                             o.load.c_str());
                app.exit(1);
                return;
            }
            downloaded = true;
            lastProgressMs = now;
            window.SpdBtnDownLoadClick(); // the units start their parts after the download
            return;
        }
        const long parts = counted();
        if (parts != lastProgressParts) {
            lastProgressParts = parts;
            lastProgressMs = now;
        }
        // Parts come in bursts: several sample points may pass at once.
        if (nextSample < o.samples.size() && parts >= o.samples[nextSample])
            sample("sample", parts);
        while (nextSample < o.samples.size() && parts >= o.samples[nextSample])
            ++nextSample;
        if (parts >= o.parts) {
            window.surface().flushLines();
            sample("done", parts);
            std::printf("totals ok=%u ng=%u records=%s worst_loop_ms_overall=%.1f\n",
                        static_cast<unsigned>(totals.okTotal),
                        static_cast<unsigned>(totals.ngTotal),
                        window.session().runLogs().recordsPath().c_str(), worstMs);
            std::fflush(stdout);
            status = 0;
            app.exit(0);
        } else if (now - lastProgressMs > o.stallMs) {
            std::fprintf(stderr, "no part for %d ms at %ld of %ld parts\n", o.stallMs, parts,
                         o.parts);
            sample("stalled", parts);
            app.exit(1);
        }
    });
    watch.start();
    QApplication::exec();
    window.close(); // the shutdown log, the ports closed
    return status;
}
