// Request and reply data bytes from a layout: the HART encodings of numbers, texts and dates.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/hart/layout.h"
#include "host/hart/values.h"

namespace host::hart {

using Bytes = std::vector<std::uint8_t>;

// The data bytes of `layout` with the current values of `store`. A variable the store lacks, an
// unresolved item or a value that does not fit throws (LayoutError, ValueError); nothing is sent
// half-built.
Bytes Encode(const Layout& layout, const ValueStore& store);

// The values of the items of `layout`, read from `data` (which may be longer: later revisions append
// bytes). Throws FrameError when `data` is shorter than the layout, LayoutError for an unresolved
// item. Constants and info items are checked for room but not returned.
Staged Decode(const Layout& layout, std::span<const std::uint8_t> data);

// The field device status byte (byte 1 of every reply but a communication error's), as every HART
// device sets it.
inline constexpr std::uint8_t kStatusPvOutOfLimits = 0x01;
inline constexpr std::uint8_t kStatusNonPvOutOfLimits = 0x02;
inline constexpr std::uint8_t kStatusSaturated = 0x04;
inline constexpr std::uint8_t kStatusFixedCurrent = 0x08;
inline constexpr std::uint8_t kStatusMoreStatus = 0x10;
inline constexpr std::uint8_t kStatusColdStart = 0x20;
inline constexpr std::uint8_t kStatusConfigChanged = 0x40;
inline constexpr std::uint8_t kStatusMalfunction = 0x80;

// A reply: byte 0 the response code, byte 1 the device status, then the items. The reply layout
// starts with the two status items, as the command records do.
struct Reply {
    std::uint8_t responseCode = 0;
    std::uint8_t deviceStatus = 0;
    bool commError = false;   // bit 7 of byte 0: byte 0 is the communication status
    bool statusOnly = false;  // the device answered with response code and status only
    Staged values;            // in wire order; the status items only when statusOnly
};

// Throws FrameError when fewer than two bytes came, or when a reply with response code 0 is shorter
// than its layout. A non-zero response code with a short reply is the error-only answer devices give:
// statusOnly, and only the status items are returned.
Reply DecodeReply(const Layout& layout, std::span<const std::uint8_t> data);

// The three status bytes a method's Send fills: response code, device status and communication
// status (after a communication error the first two are 0 and the third holds the error byte).
std::array<std::uint8_t, 3> StatusBytes(const Reply& reply);

// Response-code classes of HART: 0 success, a warning (the data is still valid), or an error.
bool IsWarningCode(std::uint8_t code);

// Single encodings, exposed for tests and for hosts that show raw bytes.
Bytes PackAscii(std::string_view text, int bytes);  // ValueError for a character outside the set or a text too long
std::string UnpackAscii(std::span<const std::uint8_t> bytes);  // trailing blanks removed
Bytes EncodeDate(std::string_view text);                        // "YYYY-MM-DD"
std::string DecodeDate(std::span<const std::uint8_t> bytes);

}  // namespace host::hart
