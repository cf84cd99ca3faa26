#include "model/experimentcodec.h"

#include "model/archivereader.h"
#include "model/archivewriter.h"
#include "model/tavirdoc.h"

namespace {

// The least bytes one element of a collection takes: a tag and its fields.
constexpr std::size_t kMinUnitRecord = 2 + 57;
constexpr std::size_t kMinEventRecord = 2 + 4 + 1 + 2;

}  // namespace

std::vector<std::uint8_t> EncodeExperiment(const CTAVIRDoc& doc) {
    CArchiveWriter ar;
    ar.WriteI64(doc.m_tmStamp);
    ar.WriteI32(doc.m_nExpTime);
    ar.WriteCount(std::uint32_t(doc.m_units.size()));
    for (const auto& unit : doc.m_units) {
        ar.WriteObjectTag(CUnit::kClassName, CUnit::kSchema);
        unit->Serialize(ar);
    }
    ar.WriteCount(std::uint32_t(doc.m_events.GetSize()));
    for (const auto& event : doc.m_events) {
        ar.WriteObjectTag(CDevData::kClassName, CDevData::kSchema);
        event->Serialize(ar);
    }
    ar.WriteByteArray(doc.m_DownloadImage);
    return ar.Bytes();
}

DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, CTAVIRDoc& doc) {
    CArchiveReader ar(bytes, {{CUnit::kClassName, CUnit::kSchema},
                              {CDevData::kClassName, CDevData::kSchema}});
    const std::int64_t stamp = ar.ReadI64("the time stamp");
    const std::int32_t expTime = ar.ReadI32("the experiment time");

    std::list<std::unique_ptr<CUnit>> units;
    const std::uint32_t unitCount = ar.ReadCount("the interval list", kMinUnitRecord);
    for (std::uint32_t i = 0; i < unitCount && !ar.Failed(); ++i) {
        const std::string className = ar.ReadObjectTag("an interval");
        if (ar.Failed()) break;
        if (className != CUnit::kClassName) {
            ar.Fail("Not an experiment file, or a damaged one: the interval list holds a " + className + ".");
            break;
        }
        auto unit = std::make_unique<CUnit>();
        unit->Serialize(ar);
        units.push_back(std::move(unit));
    }

    CSortableObArray<CDevData> events;
    const std::uint32_t eventCount = ar.ReadCount("the event table", kMinEventRecord);
    for (std::uint32_t i = 0; i < eventCount && !ar.Failed(); ++i) {
        const std::string className = ar.ReadObjectTag("an event");
        if (ar.Failed()) break;
        if (className != CDevData::kClassName) {
            ar.Fail("Not an experiment file, or a damaged one: the event table holds a " + className + ".");
            break;
        }
        auto event = std::make_unique<CDevData>();
        event->Serialize(ar);
        events.Add(std::move(event));
    }

    std::vector<std::uint8_t> image = ar.ReadByteArray("the download image");
    if (ar.Failed()) return DocumentIoResult::Failure(ar.Error());

    doc.m_tmStamp = stamp;
    doc.m_nExpTime = expTime;
    doc.m_units = std::move(units);
    doc.m_events = std::move(events);
    doc.m_DownloadImage = std::move(image);
    return DocumentIoResult::Success();
}
