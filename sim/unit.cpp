#include "unit.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/request_layout.h"
#include "result_codes.h"
#include "unit_identity.h"
#include "unit_replies.h"

namespace korvel::sim {

namespace {

constexpr int kMaxNoiseBytes = 24;

// The identify request is the one frame without header and CRC, too short for
// the packet decoder, so it is recognised by its bytes between the delimiters.
bool IsIdentifyFrame(std::span<const std::uint8_t> frame) {
    return frame.size() == link::kIdentifyBody.size() + 2 &&
           std::equal(link::kIdentifyBody.begin(), link::kIdentifyBody.end(), frame.begin() + 1);
}

// A "frame" of nothing but the filler bytes a sender puts after its closing
// delimiter is the gap between two frames taken for one: a damaged delimiter
// put the unit out of step. Its closing delimiter opens the next frame, as
// the program's receiver does too.
// The fewest bytes a request takes on the wire: two delimiters around a
// header and a CRC.
constexpr std::size_t kWholeRequestWireBytes = 2 + link::kPacketHeaderSize + link::kPacketCrcSize;

bool IsFillerOnly(std::span<const std::uint8_t> frame) {
    return frame.size() >= 2 && std::all_of(frame.begin() + 1, frame.end() - 1,
                                            [](std::uint8_t b) { return b == link::kTrailerByte; });
}

} // namespace

Unit::Unit(UnitConfig config)
    : config_(std::move(config)), identity_(config_.identityText),
      handler_(UidForUnit(config_.unitNumber, config_.uidSeed), config_.faults.chip,
               config_.chipTimes),
      noiseRng_(config_.noiseSeed),
      requestErrors_(config_.bitErrorRate,
                     BitErrors::StreamSeed(config_.bitErrorSeed, config_.unitNumber, 0)),
      replyErrors_(config_.bitErrorRate,
                   BitErrors::StreamSeed(config_.bitErrorSeed, config_.unitNumber, 1)) {}

Unit::Replies Unit::Receive(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds now) {
    now_ = now;
    Replies out;
    const std::size_t held = rx_.size();
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    // The line's bit errors strike before the unit sees the bytes.
    requestErrors_.Apply(std::span(rx_).subspan(held),
                         [&](std::size_t i) { requestHits_.push_back(rxBase_ + held + i); });
    std::size_t scan = 0;
    std::size_t frameLength = 0;
    while (link::ExtractFrame(rx_, scan, frame_, frameLength)) {
        if (IsFillerOnly(std::span(frame_).first(frameLength))) {
            --scan; // back in step
            continue;
        }
        // Hits up to the frame's end are put down to it (those in the filler
        // or noise before it included).
        const auto end = std::find_if(requestHits_.begin(), requestHits_.end(),
                                      [&](std::uint64_t at) { return at >= rxBase_ + scan; });
        frameFlips_ = static_cast<std::size_t>(end - requestHits_.begin());
        requestHits_.erase(requestHits_.begin(), end);
        HandleFrame(std::span(frame_).first(frameLength), out);
    }
    // Keeps only an unfinished frame: noise and overlong runs are dropped by
    // the extraction, so this buffer stays below one frame buffer.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(scan));
    rxBase_ += scan;
    return out;
}

void Unit::DropPartialRequest() {
    rxBase_ += rx_.size();
    rx_.clear();
    requestHits_.clear();
}

void Unit::HandleFrame(std::span<std::uint8_t> frame, Replies& out) {
    if (disconnected_) return; // the line is down: nothing arrives
    RequestRecord record;
    record.wireBytes = frame.size();
    record.requestBitsFlipped = frameFlips_;
    const bool identify = IsIdentifyFrame(frame);
    std::span<const std::uint8_t> packet;
    if (identify) {
        record.kind = RequestRecord::Kind::Identify;
    } else {
        std::size_t count = frame.size();
        std::size_t decoded = 0;
        // A whole request the line damaged (a broken escape) is answered as a
        // damaged CRC would be, so the program sends it again. Anything
        // shorter than a request may be filler cut out of step: answering it
        // could pass for the reply the program waits for, so it is dropped.
        if (link::DecodeFrame(frame, count, packet_, decoded) != 0) {
            record.kind = RequestRecord::Kind::Undecodable;
            if (frame.size() >= kWholeRequestWireBytes && !config_.silent && !silenced_) {
                record.replyWireBytes =
                    Send(BuildStatusReply(frame.subspan(1), kResultCrcMismatch), {}, out);
                record.replyBitsFlipped = lastReplyFlips_;
                record.reply = kResultCrcMismatch;
            }
            Emit(record);
            return;
        }
        packet = std::span<const std::uint8_t>(packet_).first(decoded);
        const link::PacketHeader header = link::ReadPacketHeader(packet);
        record.command = header.command;
        record.parameter = header.parameter;
        record.payloadLength = header.length;
        record.crcGood = link::PacketCrcMatches(packet);
    }
    if (config_.silent || silenced_) {
        record.fault = config_.silent ? "silent" : "silent-from";
        Emit(record);
        return;
    }
    if (identify) {
        const auto reply = BuildIdentityReply(identity_, config_.identityCrc);
        record.replyWireBytes = Send(reply, {}, out);
        record.replyBitsFlipped = lastReplyFlips_;
        record.reply = 0;
        record.replyDataBytes = identity_.size();
        Emit(record);
        return;
    }
    HandleRequest(packet, record, out);
    Emit(record);
}

void Unit::HandleRequest(std::span<const std::uint8_t> packet, RequestRecord& record,
                         Replies& out) {
    ++requests_;
    const UnitFaults& faults = config_.faults;
    RequestHandler::Answer answer;
    if (!record.crcGood) {
        answer = {BuildStatusReply(packet, kResultCrcMismatch), kResultCrcMismatch, 0, {}};
    } else if (faults.silentFrom && faults.silentFrom->Matches(record.command, record.parameter)) {
        silenced_ = true;
        record.fault = "silent-from";
        return;
    } else if (FailsThisChip(record.command)) {
        answer = {BuildStatusReply(packet, kResultFlashError), kResultFlashError, 0, {}};
        record.fault = "fail-every";
    } else {
        const auto fault =
            std::find_if(faults.results.begin(), faults.results.end(), [&](const ResultFault& f) {
                return f.request.Matches(record.command, record.parameter);
            });
        if (fault != faults.results.end()) {
            answer = {BuildStatusReply(packet, fault->code), fault->code, 0, {}};
            record.fault = "result";
        } else {
            answer = handler_.Handle(packet, record);
            AfterRequest(record.command, answer.code);
            // The unit restarts on an end request it takes, without a word.
            if (record.command == link::kCmdFirmwareEnd && answer.code == kResultAcknowledge &&
                !config_.ackUpgradeEnd) {
                record.reply.reset();
                return;
            }
        }
    }

    if (faults.badCrcReply && ++replies_ == *faults.badCrcReply) {
        answer.packet.back() ^= 0xFF; // the CRC's high byte
        record.fault = "bad-crc";
    }
    record.replyWireBytes = Send(answer.packet, answer.chipTime, out);
    record.replyBitsFlipped = lastReplyFlips_;
    record.chipTime = std::chrono::duration_cast<std::chrono::microseconds>(answer.chipTime);
    record.reply = answer.code;
    record.replyDataBytes = answer.dataBytes;
    if (faults.disconnectAfter && requests_ >= *faults.disconnectAfter) {
        disconnected_ = true;
        record.fault = "disconnect";
    }
}

bool Unit::FailsThisChip(std::uint8_t command) {
    // A programming run begins with a flash block after any other request.
    const bool begins = command == link::kCmdProgramFlash && !programming_;
    programming_ = command == link::kCmdProgramFlash;
    if (!begins || !config_.faults.failEvery) return false;
    return ++chipsProgrammed_ % *config_.faults.failEvery == 0;
}

std::size_t Unit::Send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds chipTime,
                       Replies& out) {
    Reply reply{{}, chipTime};
    if (config_.noise) {
        std::uniform_int_distribution<int> length(1, kMaxNoiseBytes);
        std::uniform_int_distribution<int> byte(0, 0xFE);
        for (int n = length(noiseRng_); n > 0; --n) {
            auto b = static_cast<std::uint8_t>(byte(noiseRng_));
            // Any byte but the delimiter: 0xC0 itself is mapped to 0xFF.
            reply.wire.push_back(b == link::kFrameDelimiter ? 0xFF : b);
        }
    }
    const auto frame = EncodeWire(packet);
    reply.wire.insert(reply.wire.end(), frame.begin(), frame.end());
    lastReplyFlips_ = replyErrors_.Apply(reply.wire);
    const std::size_t wireBytes = reply.wire.size();
    out.push_back(std::move(reply));
    return wireBytes;
}

void Unit::AfterRequest(std::uint8_t command, std::uint8_t code) {
    if (command == link::kCmdFinishRestart && code == kResultAcknowledge) StartOfflineRun();
    auto version = handler_.TakeInstalledFirmware();
    if (version && config_.faults.keepFirmware) version.reset(); // the fault: nothing changes
    if (version) {
        identity_ = WithVersionToken(identity_, *version);
        offline_.reset(); // the new firmware starts from scratch
        offlineNext_.reset();
    }
}

void Unit::StartOfflineRun() {
    offline_.reset();
    offlineNext_.reset();
    const auto& setup = handler_.store().setup();
    if (!setup || config_.offline.parts <= 0) return; // nothing to program
    offline_.emplace(JobOf(*setup), config_.offline, config_.faults.chip, config_.chipTimes);
    offlineNextAt_ = now_ + config_.offline.startDelay;
    AdvanceOfflineRun();
}

void Unit::AdvanceOfflineRun() {
    offlineNext_ = offline_->Next();
    if (offlineNext_)
        offlineNextAt_ += offlineNext_->after;
    else
        offline_.reset();
}

Unit::Replies Unit::DueReports(std::chrono::nanoseconds now, std::size_t maxReports) {
    Replies out;
    while (NextReportDue() && offlineNextAt_ <= now && out.size() < maxReports) {
        Send(offlineNext_->packet, {}, out);
        AdvanceOfflineRun();
    }
    return out;
}

std::optional<std::chrono::nanoseconds> Unit::NextReportDue() const {
    if (!offlineNext_ || disconnected_ || silenced_ || config_.silent) return std::nullopt;
    return offlineNextAt_;
}

} // namespace korvel::sim
