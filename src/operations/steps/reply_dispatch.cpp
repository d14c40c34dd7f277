/*
 * Picks the handler of the operation a channel waits in, copies the reply's data and runs the
 * handler on that copy; a reply nobody waits for goes to DropReply.
 */
#include "operations/steps/reply_dispatch.h"

#include "operations/session.h"
#include "operations/steps/reply_handlers.h"

namespace korvel::operations {

void SessionReplyDispatch::dispatchReply(int c, std::uint8_t result,
                                         std::span<const std::uint8_t> packet) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    const auto i = static_cast<std::size_t>(c);
    if (handling_[i]) return;
    const ReplyHandler handler =
        HandlerFor(std::as_const(session_.engine()).channel(c).operation.currentOperation);
    if (handler == nullptr) {
        session_.engine().DropReply(c);
        return;
    }
    const std::span<const std::uint8_t> data = ReplyData(packet);
    data_[i].assign(data.begin(), data.end());
    // The destructor clears the flag on every way out, an exception included; left set, it would
    // drop the channel's later replies.
    struct Handling {
        bool& flag;
        explicit Handling(bool& f) : flag(f) { flag = true; }
        ~Handling() { flag = false; }
    } handling(handling_[i]);
    handler(session_, c, {result, data_[i]});
}

} // namespace korvel::operations
