#pragma once
// What each waiting step does with its reply. The dispatch (reply_dispatch.h)
// picks the handler by the channel's currentOperation; the chains' next steps
// come from operation_chains.h.
//
// A reply carries data when its length field is above 2 (the decoder then
// reports 0); otherwise its payload is the status byte and it carries no
// data. A data step whose reply holds fewer bytes than it stores, compares or
// decodes ends with "数据包错误！" (0x2A) rather than reading bytes that never
// came. The listings of memory ranges and CPT option rows show what came.

#include <cstdint>
#include <span>

#include "operations/engine/operation_codes.h"

namespace korvel::operations {

class Session;

struct Reply {
    std::uint8_t result = 0;
    std::span<const std::uint8_t> data; // a data reply's payload; empty for a status reply
};

// The data of a decoded reply packet (header, payload, CRC).
std::span<const std::uint8_t> ReplyData(std::span<const std::uint8_t> packet);

using ReplyHandler = void (*)(Session& session, int c, const Reply& reply);

// The handler of a step, or nullptr when nothing waits in it (idle included).
ReplyHandler HandlerFor(std::uint8_t currentOperation);

} // namespace korvel::operations
