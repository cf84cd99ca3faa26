#pragma once

#include <cstdint>
#include <vector>

// Messages between a vantor4-emu process and the program, over a Unix
// stream socket: a type byte, a 16-bit little-endian length, the payload.
//   'H' emulator -> host, once on connecting: vendor, product, input length,
//       output length, each 16-bit little-endian
//   'O' host -> emulator: one output report
//   'I' emulator -> host: one input report
namespace EmulatorWire {

constexpr std::uint8_t kHello = 'H';
constexpr std::uint8_t kOutput = 'O';
constexpr std::uint8_t kInput = 'I';

// Sends one whole message; false when the peer is gone.
bool Send(int fd, std::uint8_t type, const std::uint8_t* payload, std::size_t length);

// Receives one whole message, blocking; false when the peer is gone or
// sent something malformed.
bool Receive(int fd, std::uint8_t& type, std::vector<std::uint8_t>& payload);

// Takes one whole message off the front of bytes received so far; false
// while none is complete.
bool TakeMessage(std::vector<std::uint8_t>& received, std::uint8_t& type,
                 std::vector<std::uint8_t>& payload);

}  // namespace EmulatorWire
