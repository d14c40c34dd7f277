// The information panel takes the lines of a burst in one append on the next
// turn of the event loop, and shows exactly what the log holds.
#include <QSignalSpy>
#include <QTextDocument>

#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

QString LogText(const operations::Engine& engine) {
    QStringList lines;
    for (const std::string& line : engine.log().lines())
        lines << QString::fromStdString(line);
    return lines.join('\n');
}

TEST_F(MainWindowTest, BurstOfLinesReachesThePanelInOneAppendOnTheNextTurn) {
    Start();
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    const QString before = memo->toPlainText();
    QSignalSpy changes(memo->document(), &QTextDocument::contentsChanged);

    for (int i = 0; i < 1000; ++i)
        window->engine().ChannelMessage("block " + std::to_string(i), i % 8);
    window->engine().PlainLine("");
    window->engine().PlainLine("after an empty line");
    EXPECT_EQ(memo->toPlainText(), before); // nothing yet: the event loop has not turned
    EXPECT_TRUE(window->surface().linesPending());

    ASSERT_TRUE(PanelCaughtUp());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(memo->toPlainText(), LogText(window->engine()));
    EXPECT_EQ(memo->blockCount(), static_cast<int>(window->engine().log().lines().size()));
}

TEST_F(MainWindowTest, ClearingDropsLinesThatWereStillQueued) {
    Start();
    window->engine().GeneralMessage("queued");
    window->ClearInformation1Click();
    window->engine().PlainLine("");
    window->engine().GeneralMessage("after the clear");
    EXPECT_EQ(InfoLines(), (QStringList{"", "> 12:34:56 after the clear"}));
    EXPECT_EQ(Find<QPlainTextEdit>("InfoMemo")->toPlainText(), LogText(window->engine()));

    // A panel of empty lines only, then text: every line keeps its place.
    window->ClearInformation1Click();
    window->engine().PlainLine("");
    ASSERT_TRUE(PanelCaughtUp());
    window->engine().PlainLine("");
    window->engine().PlainLine("x");
    EXPECT_EQ(InfoLines(), (QStringList{"", "", "x"}));
}

} // namespace
} // namespace korvel::testing
