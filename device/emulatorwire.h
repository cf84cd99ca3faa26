#pragma once

#include <cstdint>
#include <vector>

// Messages between a vantor4-emu process and the program, over a Unix
// stream socket: a type byte, a 16-bit little-endian length, the payload.
//   'H' emulator -> host, once on connecting: vendor, product, input length,
//       output length, each 16-bit little-endian
//   'B' emulator -> host, in place of the hello when another program holds
//       the controller: that program's process id, 32-bit little-endian
//       (-1 when not known); the emulator hangs up after it
//   'O' host -> emulator: one output report
//   'I' emulator -> host: one input report
// A message of a type the receiver does not know is skipped whole.
namespace EmulatorWire {

constexpr std::uint8_t kHello = 'H';
constexpr std::uint8_t kBusy = 'B';
constexpr std::uint8_t kOutput = 'O';
constexpr std::uint8_t kInput = 'I';

// No payload is longer: the longest report the emulator serves. A longer
// length means the stream is broken and cannot be followed any further.
constexpr std::size_t kMaxPayload = 4'096;

// Sends one whole message; false when the peer is gone or the payload is too long.
bool Send(int fd, std::uint8_t type, const std::uint8_t* payload, std::size_t length);

enum class Taken {
    Message,     // type and payload hold the first message, now taken off
    Incomplete,  // the bytes so far do not make a whole message yet
    Malformed,   // the first message claims a length no message has
};

// Takes one whole message off the front of the bytes received so far.
Taken TakeMessage(std::vector<std::uint8_t>& received, std::uint8_t& type,
                  std::vector<std::uint8_t>& payload);

}  // namespace EmulatorWire
