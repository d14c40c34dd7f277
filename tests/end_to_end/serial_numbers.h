#pragma once
// What the tests of serial numbers read back: the number a simulated chip
// holds, and the ledger's numbers as `serial list` gives them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

#include "end_to_end/simulator.h"

namespace korvel::testing {

// A chip of 64 KiB flash at 0, and an image filling it.
inline const QString k64KChip = "LKS32MC088C8Tx";
inline QByteArray Image64K() {
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) % 0xFF);
    return bytes;
}

// The number the chip of `unit` holds at 0xFFF0 (big-endian, the design order).
inline std::optional<quint32> HeldNumber(const Simulator& sim, int unit) {
    const CliRun run = RunCli({"read-address", "--chip", k64KChip, "--port", sim.unit(unit),
                               "--address", "0xFFF0", "--length", "16"});
    const QStringList rows = Matching(run.outLines(), "^0x0000fff0 : ");
    if (run.exitCode != 0 || rows.size() != 1) return std::nullopt;
    const QStringList bytes = rows[0].mid(13).split(' ', Qt::SkipEmptyParts);
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | bytes[i].toUInt(nullptr, 16);
    return value;
}

// The ledger's numbers of a series (`serial list`): number -> state.
inline std::map<quint32, QString> LedgerStates(const QString& db,
                                               const QString& series = "default") {
    std::map<quint32, QString> out;
    const CliRun run = RunCli({"serial", "list", "--db", db, "--series", series});
    for (const QString& line : run.outLines()) {
        const QStringList f = line.split('\t');
        if (f.size() >= 2) out[f[0].toUInt(nullptr, 16)] = f[1];
    }
    return out;
}

} // namespace korvel::testing
