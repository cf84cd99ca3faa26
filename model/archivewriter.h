#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Writes the object archive of experiment files: little-endian fields,
// counts, and tagged object records that name their class the first time.
class CArchiveWriter {
public:
    void WriteU8(std::uint8_t v);
    void WriteU16(std::uint16_t v);
    void WriteU32(std::uint32_t v);
    void WriteI32(std::int32_t v);
    void WriteI64(std::int64_t v);
    void WriteF32(float v);
    void WriteBytes(const std::uint8_t* data, std::size_t size);
    // A collection's element count: a u16, or 0xFFFF and a u32 from 0xFFFF on.
    void WriteCount(std::uint32_t count);
    // A count and the bytes.
    void WriteByteArray(const std::vector<std::uint8_t>& bytes);
    // The tag of a new object of the class, with the class record the first
    // time the class is written; the caller then writes the object's fields.
    void WriteObjectTag(const std::string& className, std::uint16_t schema);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::map<std::string, std::uint32_t> m_classIndex;
    // One index counter over classes and objects alike; 0 is the null object.
    std::uint32_t m_nextIndex = 1;
};
