#pragma once
// Replies fed into the engine the way the link delivers them: a wire frame
// received on a connected channel whose step was started by its starter.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "operation_fixture.h"
#include "operations/engine/operation_codes.h"
#include "support/packets.h"

namespace korvel::testing {

class ReplyFixture : public OperationFixture {
protected:
    // Any command byte: replies are routed by the channel's step, not by it.
    static constexpr std::uint8_t kReplyCommand = 0x77;

    void SetUp() override {
        OperationFixture::SetUp();
        session.state().chip.flashEnd = kFlashKB * 1024 - 1;
        OpenPort(0);
    }

    // A short status reply: payload {code, 0}.
    void Status(int c, std::uint8_t code) {
        engine.onBytesReceived(c, Wire(MakePacket(kReplyCommand, {code, 0})));
    }
    // A data reply: the data are the payload.
    void Data(int c, const Bytes& data) {
        engine.onBytesReceived(c, Wire(MakePacket(kReplyCommand, data)));
    }
    // The main image's block at blockIndex, as a unit reads it back.
    Bytes ImageBlock(std::uint16_t blockIndex) const {
        const auto& image = session.state().image.mainImage;
        const std::size_t at = std::size_t{blockIndex} * 1024;
        return Bytes(image.data() + at, image.data() + at + 4096);
    }
    void FillImage() {
        auto& image = session.state().image.mainImage;
        for (std::size_t i = 0; i < kFlashKB * 1024; ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    void Acknowledge(int c, int times) {
        for (int i = 0; i < times; ++i)
            Status(c, 0x06);
    }
    // Answers every verify read with the image's block until the step ends.
    void AnswerReadsWithImage(int c) {
        while (engine.channel(c).operation.currentOperation ==
               operations::CodeValue(operations::OperationCode::VerifyFlash))
            Data(c, ImageBlock(engine.channel(c).operation.blockIndex));
    }

    // The lines written since `from`.
    std::vector<std::string> LinesSince(std::size_t from) const {
        const std::vector<std::string> lines = Lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
    }
    std::vector<std::string> ChannelLines(int c, std::initializer_list<std::string_view> texts) {
        std::vector<std::string> out;
        for (auto t : texts)
            out.push_back(ChannelLine(c, t));
        return out;
    }
    // (command, parameter) of every request sent since `from`.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> RequestsSince(std::size_t from) const {
        std::vector<std::pair<std::uint8_t, std::uint16_t>> out;
        const auto sent = Sent();
        for (std::size_t i = from; i < sent.size(); ++i)
            out.emplace_back(sent[i].header.command, sent[i].header.parameter);
        return out;
    }
    bool Idle(int c) {
        const auto op = engine.channel(c).operation;
        return !op.busy && op.currentOperation == link::kOperationIdle;
    }
};

} // namespace korvel::testing
