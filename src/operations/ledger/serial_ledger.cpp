#include "operations/ledger/serial_ledger.h"

#include "images/sha256.h"
#include "operations/commands/job.h"

namespace korvel::operations {

SerialLedger::SerialLedger(Engine& engine, std::unique_ptr<store::ProductionStore> store,
                           SerialLedgerPlace place)
    : engine_(engine), store_(std::move(store)), place_(std::move(place)),
      subscription_(engine.Observe(*this)) {}

store::ReserveRequest SerialLedger::RequestFor(int c, const Job& job) const {
    const ConstChannelState ch = std::as_const(engine_).channel(c);
    store::ReserveRequest request;
    request.series = place_.series;
    if (!place_.station.empty()) request.station = place_.station;
    request.channel = c + 1;
    if (!ch.link.portName.empty()) request.port = ch.link.portName;
    if (!ch.operation.unit.empty()) request.unitIdentity = ch.operation.unit;
    request.jobHash = images::HexDigest(job.hash);
    return request;
}

store::Result<std::uint32_t> SerialLedger::NumberFor(int c, const Job& job) {
    if (const auto held = std::as_const(engine_).channel(c).operation.serialNumber) return *held;
    store::ReserveRequest request = RequestFor(c, job);
    request.runId = place_.runId;
    store::Result<std::uint32_t> reserved = store_->Reserve(request);
    if (reserved) engine_.SetSerialNumber(c, reserved.value);
    return reserved;
}

store::Result<std::uint32_t> SerialLedger::ReserveForParts(int c, const Job& job,
                                                           std::uint32_t count) {
    store::Result<std::vector<std::uint32_t>> block =
        store_->ReserveBlock(RequestFor(c, job), count);
    if (!block) return block.status;
    if (block.value.empty()) return store::Status::Fail(store::StoreErrc::failed, "no number");
    return block.value.front();
}

std::string SerialLedger::Settle(int c, store::SerialState state) {
    if (!engine_.MarkSerialSettled(c)) return {};
    const std::uint32_t number = *std::as_const(engine_).channel(c).operation.serialNumber;
    const store::Status status = store_->Settle(place_.series, number, state);
    return status ? std::string() : status.error;
}

std::string SerialLedger::SettleGood(int c) {
    return Settle(c, store::SerialState::good);
}

void SerialLedger::operationFinished(int c, bool /*failed*/) {
    // Any end without the good verdict (failure, stop, time-out, lost unit)
    // leaves the chip's number failed: it is never given to another chip.
    const std::string error = Settle(c, store::SerialState::failed);
    if (!error.empty()) engine_.ChannelMessage(error, c);
}

} // namespace korvel::operations
