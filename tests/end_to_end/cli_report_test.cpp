// korvel-qmt-cli report: the shift report of a seeded store, rendered by a
// real browser (headless chromium) to a PNG of an A4 page at 150 dpi.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

#include "end_to_end/simulator.h"
#include "store/production_store.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;
namespace store = korvel::store;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
// 2026-12-16 06:00 UTC.
constexpr std::int64_t kShiftStart = 1797379200000 + 6 * 60 * kMinute;
// A4 at 150 dpi.
constexpr int kPageWidth = 1240;
constexpr int kPageHeight = 1754;

// Eight hours of a station with three units; unit 2 fails more often, with
// the messages the units give, and one message that tries to be markup.
std::vector<store::ChipRecord> Shift() {
    std::vector<store::ChipRecord> out;
    const char* messages[] = {"Flash Memory错误！", "校验错误！", "<b>not bold</b> & <script>"};
    for (int i = 0; i < 480; ++i) {
        store::ChipRecord r;
        r.timeUtcMs = kShiftStart + i * kMinute;
        r.utcOffsetMinutes = 60;
        r.station = "line-1";
        r.operation = "auto";
        r.channel = 1 + i % 3;
        r.port = "/dev/ttyUSB" + std::to_string(i % 3);
        r.unitSerial = "0000" + std::to_string(1 + i % 3);
        r.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN " + *r.unitSerial;
        r.chipModel = "LKS32MC088C8Tx";
        r.jobHash = i < 240 ? std::string(64, 'a') : std::string(64, 'c');
        r.imagePath = i < 240 ? "/srv/jobs/app-1.hex" : "/srv/jobs/app-2.hex";
        r.imageSha256 = std::string(64, i < 240 ? 'b' : 'd');
        char uid[32];
        std::snprintf(uid, sizeof uid, "30313233343536373839%04X", i);
        r.chipUid = uid;
        r.serialNumber = 0x1000 + static_cast<std::uint32_t>(i);
        r.good = !(r.channel == 2 ? i % 5 == 1 : i % 37 == 0);
        r.resultCode = r.good ? 0x06 : 0x2C + i % 3; // a code of its own per message
        r.message = r.good ? "操作成功！" : messages[i % 3];
        r.durationMs = 5120;
        out.push_back(r);
    }
    // Left out by --station and --until.
    store::ChipRecord elsewhere = out.front();
    elsewhere.station = "line-2";
    elsewhere.good = false;
    elsewhere.message = "message of another station";
    out.push_back(elsewhere);
    store::ChipRecord later = out.back();
    later.station = "line-1";
    later.timeUtcMs = kShiftStart + 9 * 60 * kMinute;
    later.message = "message of the next shift";
    out.push_back(later);
    return out;
}

struct Browser {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Chromium, headless, with a profile of its own and nothing fetched.
Browser RunChromium(const QString& chromium, const QStringList& what, const QString& file) {
    QTemporaryDir profile;
    QStringList args{"--headless",
                     "--no-sandbox",
                     "--disable-gpu",
                     "--disable-quic",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--enable-logging=stderr",
                     "--user-data-dir=" + profile.path()};
    args += what;
    args << QUrl::fromLocalFile(file).toString();
    QProcess process;
    process.start(chromium, args);
    Browser b;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        b.err = "chromium did not finish";
        return b;
    }
    b.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    b.out = process.readAllStandardOutput();
    b.err = QString::fromUtf8(process.readAllStandardError());
    return b;
}

// The lines of chromium's log that speak of the page: a failed load, a
// network error, a console message. Its complaints about the missing
// system bus of a container are not about the page.
QStringList PageErrors(const QString& log) {
    QStringList out;
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
        if (line.contains("net::ERR") || line.contains("Page load failed") ||
            line.contains(":CONSOLE") ||
            (line.contains(":ERROR:") && !line.contains(":ERROR:dbus/")))
            out << line;
    }
    return out;
}

quint32 BigEndian(const QByteArray& bytes, int at) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<quint8>(bytes[at + i]);
    return v;
}

TEST(CliReport, WritesAReportTheBrowserLoadsWithItsChartsAndPrintsOnA4) {
    // Hours in UTC, whatever the machine's zone: eight of them. The other
    // tests keep the zone they had.
    const QByteArray zone = qgetenv("TZ");
    const bool zoneSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (zoneSet)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
    });
    qputenv("TZ", "UTC");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = "sqlite:" + dir.filePath("production.sqlite");
    {
        auto opened = store::OpenProductionStore(db.toStdString());
        ASSERT_TRUE(opened) << opened.error();
        const std::vector<store::ChipRecord> records = Shift();
        ASSERT_TRUE(opened.value->AppendRecords(records));
    }

    // Kept in the build folder, to be looked at.
    const QString html = QDir(KORVEL_BIN_DIR).absoluteFilePath("../shift-report.html");
    QFile::remove(html);
    const CliRun run = RunCli({"report", "--html", html, "--db", db, "--station", "line-1",
                               "--since", "2026-12-16T06:00Z", "--until", "2026-12-16T14:00Z"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), "Shift report: 480 chips (439 good, 41 failed) from " + db +
                                     " written to " + QFileInfo(html).absoluteFilePath())
        << run.out.toStdString();

    QFile file(html);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains("another station"));
    EXPECT_FALSE(text.contains("next shift"));
    EXPECT_TRUE(text.contains("&lt;b&gt;not bold&lt;/b&gt; &amp; &lt;script&gt;"));
    EXPECT_TRUE(text.contains("303132333435363738390001")); // a failed chip's UID

    const QString chromium = QStandardPaths::findExecutable("chromium");
    ASSERT_FALSE(chromium.isEmpty())
        << "chromium is not installed (scripts/install-deps.sh installs it)";

    const QString png = QDir(KORVEL_BIN_DIR).absoluteFilePath("../shift-report.png");
    QFile::remove(png);
    const Browser shot =
        RunChromium(chromium,
                    {"--screenshot=" + png, "--window-size=" + QString::number(kPageWidth) + "," +
                                                QString::number(kPageHeight)},
                    html);
    EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_EQ(PageErrors(shot.err), QStringList()) << shot.err.toStdString();
    QFile image(png);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << png.toStdString();
    const QByteArray bytes = image.readAll();
    ASSERT_GT(bytes.size(), 24);
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_EQ(bytes.mid(12, 4), "IHDR");
    EXPECT_EQ(BigEndian(bytes, 16), static_cast<quint32>(kPageWidth));
    EXPECT_EQ(BigEndian(bytes, 20), static_cast<quint32>(kPageHeight));
    // A page of charts, not a blank one: far more than a blank PNG's bytes.
    EXPECT_GT(bytes.size(), 40000);

    // The document as the browser built it after loading.
    const Browser dom = RunChromium(chromium, {"--dump-dom"}, html);
    EXPECT_EQ(dom.exitCode, 0) << dom.err.toStdString();
    EXPECT_EQ(PageErrors(dom.err), QStringList()) << dom.err.toStdString();
    const QString loaded = QString::fromUtf8(dom.out);
    for (const char* id : {"chips-per-hour", "yield-per-unit", "failure-pareto"})
        EXPECT_TRUE(loaded.contains(QString("<svg id=\"%1\" class=\"chart\"").arg(id))) << id;
    EXPECT_EQ(loaded.count("<g class=\"bucket\">"), 8);       // eight hours
    EXPECT_EQ(loaded.count("<g class=\"unit\">"), 3);         // three units
    EXPECT_EQ(loaded.count("<g class=\"cause\">"), 3);        // three result codes
    EXPECT_EQ(loaded.count("<tr><td class=\"nowrap\">"), 41); // the failed chips
    EXPECT_FALSE(loaded.contains("<script"));
}

TEST(CliReport, UsageErrorsExitTwoAndWriteNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = "sqlite:" + dir.filePath("production.sqlite");
    const QString html = dir.filePath("report.html");
    const struct {
        QStringList args;
        QString says;
    } cases[] = {
        {{"report", "--db", db}, "--html FILE is needed"},
        {{"report", "--html", html, "--db", db, "--since", "yesterday"},
         "--since: 'yesterday' is not a date and time"},
        {{"report", "--html", html, "--db", db, "--until", "2026-02-30"},
         "--until: '2026-02-30' is not a date and time"},
        {{"report", "--html", html, "--db", db, "--since", "2026-12-16T08:00Z", "--until",
          "2026-12-16T06:00Z"},
         "--since must be before --until"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(html));
    }
}

TEST(CliReport, AnEmptyStoreGivesAReportSayingSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString html = dir.filePath("report.html");
    QFile empty(dir.filePath("empty.sqlite")); // a database with nothing in it yet
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const CliRun run =
        RunCli({"report", "--html", html, "--db", "sqlite:" + dir.filePath("empty.sqlite")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(html);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("No chips in this period."));
}

} // namespace
