// The command line's summary document (--summary-json), which line
// controllers parse: pinned byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/run_summary.h"
#include "support/golden.h"

using namespace korvel::app::cli;

// The three channels cover a good chip with serial number and UID, a failure with a message and
// repeated exchanges, and a port without a unit. Fields left unset on a channel are part of the
// pinned text too, so a changed default shows up here.
TEST(SummaryJson, TheDocumentIsPinned) {
    RunSummary summary;
    // Filled with 'b', while the string passed to json() is filled with 'a', so swapping the two
    // would change the document.
    summary.setJob({"LKS32MC088C8Tx", "/work/app.hex", std::string(64, 'b')});
    std::vector<ChannelSummary> channels(3);
    channels[0].channel = 1;
    channels[0].port = "/dev/ttyUSB0";
    channels[0].unit = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    channels[0].verdict = "OK";
    channels[0].serialNumber = "0x00001001";
    channels[0].serialSeries = "line-1";
    channels[0].chipUid = "4B5602000000000000000000";
    channels[0].durationMs = 4476;
    channels[1].channel = 2;
    channels[1].port = "/dev/ttyUSB1";
    channels[1].unit = "Korvel200QMT Gang Programmer V1.06, SN 00002";
    channels[1].verdict = "FAILED";
    channels[1].message = "Flash Memory错误！";
    channels[1].durationMs = 1200;
    channels[1].exchangesRepeated = 2;
    channels[2].channel = 3;
    channels[2].port = "/dev/ttyUSB2";
    channels[2].verdict = "NO UNIT";
    channels[2].message = "silent";
    summary.setChannels(channels);
    korvel::testing::ExpectGolden(
        "summary.json",
        summary.json("auto", {"--chip", "LKS32MC088C8Tx", "--load", "/work/app.hex"},
                     std::string(64, 'a'), 1));
}
