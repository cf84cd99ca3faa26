/*
 * Appends values to a growing byte vector in the layout that CArchiveReader reads. Wider numbers
 * are built from narrower writes, low part first, and object tags share one running index between
 * classes and objects, so the order of calls determines the numbers stored.
 */
#include "model/archivewriter.h"

#include <bit>

#include "model/archiveformat.h"

void CArchiveWriter::WriteU8(std::uint8_t v) { m_bytes.push_back(v); }

void CArchiveWriter::WriteU16(std::uint16_t v) {
    WriteU8(std::uint8_t(v));
    WriteU8(std::uint8_t(v >> 8));
}

void CArchiveWriter::WriteU32(std::uint32_t v) {
    WriteU16(std::uint16_t(v));
    WriteU16(std::uint16_t(v >> 16));
}

void CArchiveWriter::WriteI32(std::int32_t v) { WriteU32(std::uint32_t(v)); }

void CArchiveWriter::WriteI64(std::int64_t v) {
    WriteU32(std::uint32_t(std::uint64_t(v)));
    WriteU32(std::uint32_t(std::uint64_t(v) >> 32));
}

void CArchiveWriter::WriteF32(float v) { WriteU32(std::bit_cast<std::uint32_t>(v)); }

void CArchiveWriter::WriteBytes(const std::uint8_t* data, std::size_t size) {
    m_bytes.insert(m_bytes.end(), data, data + size);
}

void CArchiveWriter::WriteCount(std::uint32_t count) {
    // 0xFFFF itself needs the long form, because as a plain u16 it would read as the marker.
    if (count < ArchiveFormat::kLongCount) {
        WriteU16(std::uint16_t(count));
    } else {
        WriteU16(ArchiveFormat::kLongCount);
        WriteU32(count);
    }
}

void CArchiveWriter::WriteByteArray(const std::vector<std::uint8_t>& bytes) {
    WriteCount(std::uint32_t(bytes.size()));
    WriteBytes(bytes.data(), bytes.size());
}

void CArchiveWriter::WriteObjectTag(const std::string& className, std::uint16_t schema) {
    const auto known = m_classIndex.find(className);
    if (known == m_classIndex.end()) {
        WriteU16(ArchiveFormat::kNewClassTag);
        WriteU16(schema);
        WriteU16(std::uint16_t(className.size()));
        WriteBytes(reinterpret_cast<const std::uint8_t*>(className.data()), className.size());
        // The first class gets index 1 and the increment at the end reserves 2 for its object, so
        // the next new class or object gets 3.
        m_classIndex[className] = m_nextIndex++;
    } else if (known->second < ArchiveFormat::kBigIndexTag) {
        // Only indices below 0x7FFF fit here: 0x7FFF with the class bit would become 0xFFFF, the
        // tag of a new class.
        WriteU16(std::uint16_t(ArchiveFormat::kClassTagBit | known->second));
    } else {
        WriteU16(ArchiveFormat::kBigIndexTag);
        WriteU32(ArchiveFormat::kBigClassTagBit | known->second);
    }
    ++m_nextIndex;  // the object's own index
}
