#pragma once
// Motorola S-record reader: header (S0), data with 16-, 24- and 32-bit
// addresses (S1, S2, S3), record counts (S5, S6) and termination (S7, S8, S9).

#include <span>

#include "images/image_sink.h"

namespace korvel::images {

// Hands every data byte to the sink at its full address and stops at the
// first fault. Nothing after a termination record is read; a file without
// one is accepted. The record count of S5/S6 is not checked against the
// file. A file without any data byte is refused with NoData.
ParseResult ParseSRecord(std::span<const char> text, ImageSink& sink);

} // namespace korvel::images
