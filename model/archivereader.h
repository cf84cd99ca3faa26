#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Reads the object archive of experiment files from bytes in memory. Every
// read is checked against the end of the data; the first violation records
// why and every later read returns zero, so callers check Failed() once per
// step. Counts are checked against what the remaining bytes can hold before
// anything is allocated.
class CArchiveReader {
public:
    // knownClasses: class name to the one schema this program reads.
    CArchiveReader(std::span<const std::uint8_t> data,
                   std::map<std::string, std::uint16_t> knownClasses);

    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    // Records why reading failed; the first reason is kept.
    void Fail(std::string why);

    // Each names what it reads, for the message when the file ends there.
    std::uint8_t ReadU8(const char* what);
    std::uint16_t ReadU16(const char* what);
    std::uint32_t ReadU32(const char* what);
    std::int32_t ReadI32(const char* what);
    std::int64_t ReadI64(const char* what);
    float ReadF32(const char* what);
    void ReadBytes(std::uint8_t* out, std::size_t size, const char* what);
    // A count of elements that each take at least minElementSize bytes.
    std::uint32_t ReadCount(const char* what, std::size_t minElementSize);
    std::vector<std::uint8_t> ReadByteArray(const char* what);
    // The tag (and, for a class not seen before, the class record) of a new
    // object; returns its class name, or "" after a failure. References to
    // earlier objects and null objects are refused: a collection never holds
    // them.
    std::string ReadObjectTag(const char* what);

private:
    bool Take(std::size_t size, const char* what);
    std::string ClassAt(std::uint32_t index, const char* what);

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    std::string m_error;
    std::map<std::string, std::uint16_t> m_knownClasses;
    // What each index stands for: a class name, or "" for an object. Index 0
    // is the null object.
    std::vector<std::string> m_indexed{""};
};
