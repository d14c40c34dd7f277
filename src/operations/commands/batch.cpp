/*
 * Derives whether a batch runs from the channels' busy flags alone, so no separate flag has to be
 * kept in step. Commands that would change the loaded job ask for the refusal first, and stopping
 * finishes the busy channels one after another.
 */
#include "operations/commands/batch.h"

#include <string>
#include <utility>

#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"
#include "operations/session.h"

namespace korvel::operations {

bool BatchRunning(const Engine& engine) {
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
        if (engine.channel(c).operation.busy) return true;
    return false;
}

bool RefuseWhileBatchRuns(Session& session) {
    if (!BatchRunning(std::as_const(session.engine()))) return false;
    session.log().GeneralMessage(kBatchRunningLine);
    session.engine().SetInfoPanel(std::string(kBatchRunningLine));
    return true;
}

int StopBatch(Session& session) {
    Engine& engine = session.engine();
    int stopped = 0;
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        if (!std::as_const(engine).channel(c).operation.busy) continue;
        // The channel's line is written before its operation is finished as failed. Idle channels
        // are skipped, so the count is 0 when nothing runs.
        engine.ChannelMessage(kStoppedByOperatorLine, c);
        engine.FinishOperation(c, true, kStoppedByOperatorLine, kResultStoppedByOperator);
        ++stopped;
    }
    return stopped;
}

} // namespace korvel::operations
