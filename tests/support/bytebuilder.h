/*
 * Builds binary file fixtures in memory, appending each value to one growing byte vector. The
 * multi-byte writers split a value down to single bytes, low byte first, so the result doesn't
 * depend on the host's byte order. Each writer returns the builder, so a record can be written as
 * one chain of calls in file order.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

// Little-endian bytes written by hand, for file fixtures.
struct ByteBuilder {
    std::vector<std::uint8_t> bytes;

    ByteBuilder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 is appended as 34 12, and u32 does the same with its halves, so
    // 0x12345678 becomes 78 56 34 12.
    ByteBuilder& u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
    ByteBuilder& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    ByteBuilder& i32(std::int32_t v) { return u32(std::uint32_t(v)); }
    ByteBuilder& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    ByteBuilder& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    ByteBuilder& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& raw(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A class record after its 0xFFFF tag.
    ByteBuilder& newClass(std::string_view name, std::uint16_t schema = 1) {
        return u16(0xFFFF).u16(schema).u16(std::uint16_t(name.size())).text(name);
    }
    // The 57 bytes of an interval's fields.
    ByteBuilder& unit(int channel, int start, int stop, float fStart, float fStop,
                      std::string_view drug = {}) {
        // Eight four-byte fields make 32 bytes; the drug text and its zero padding fill the other
        // 25. The drug must therefore not be longer than 25 bytes.
        i32(channel).f32(fStart).f32(fStop).i32(start).i32(stop).i32(start / 20).i32(stop / 20);
        i32(stop - start).text(drug);
        return zeros(25 - drug.size());
    }
    // An event's fields with the usual four time bytes.
    ByteBuilder& event(int time, std::uint8_t state, std::vector<std::uint8_t> timeBytes) {
        i32(time).u8(state).u16(std::uint16_t(timeBytes.size()));
        return raw(timeBytes);
    }
};
