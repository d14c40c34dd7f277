#pragma once
// Intel HEX reader: data records (00), end of file (01), extended segment
// address (02), start segment address (03), extended linear address (04) and
// start linear address (05).

#include <span>

#include "images/image_sink.h"

namespace korvel::images {

// Hands every data byte to the sink at its full address and stops at the
// first fault. Nothing after an end-of-file record is read; a file without
// one is accepted (many tools omit it). A file without any data byte is
// refused with NoData.
ParseResult ParseIntelHex(std::span<const char> text, ImageSink& sink);

} // namespace korvel::images
