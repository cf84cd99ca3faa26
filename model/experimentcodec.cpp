/*
 * Converts an experiment to the bytes of its file and back. The encoder and the decoder walk the
 * same sequence of fields, each collection as a count followed by tagged objects, so a change to
 * the order on one side must be matched on the other. Decoding fills a separate ExperimentContents
 * first, and a document takes it over only after every read has succeeded.
 */
#include "model/experimentcodec.h"

#include "model/archivereader.h"
#include "model/archivewriter.h"
#include "model/experimentdocument.h"

namespace {

// The least bytes one element of a collection takes: a tag and its fields.
constexpr std::size_t kMinUnitRecord = 2 + 57;
constexpr std::size_t kMinEventRecord = 2 + 4 + 1 + 2;

// Reads a count and that many new objects of class T, each handed to append.
template <typename T, typename Append>
void ReadCollection(CArchiveReader& ar, const char* collection, const char* element,
                    std::size_t minRecord, Append append) {
    const std::uint32_t count = ar.ReadCount(collection, minRecord);
    // Testing for failure on each pass keeps a damaged count from creating object after object
    // once the reading has gone wrong.
    for (std::uint32_t i = 0; i < count && !ar.Failed(); ++i) {
        const std::string className = ar.ReadObjectTag(element);
        if (ar.Failed()) return;
        // The reader is given both classes, so a tag can name a known class and still belong to
        // the other collection.
        if (className != T::kClassName) {
            ar.Fail(std::string("Not an experiment file, or a damaged one: ") + collection +
                    " holds a " + className + ".");
            return;
        }
        auto object = std::make_unique<T>();
        object->Serialize(ar);
        append(std::move(object));
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeExperiment(const CExperimentDocument& doc) {
    CArchiveWriter ar;
    ar.WriteI64(doc.TimeStamp());
    ar.WriteI32(doc.ExperimentTime());
    ar.WriteCount(std::uint32_t(doc.Intervals().size()));
    for (const auto& unit : doc.Intervals()) {
        ar.WriteObjectTag(CInterval::kClassName, CInterval::kSchema);
        unit->Serialize(ar);
    }
    ar.WriteCount(std::uint32_t(doc.Events().GetSize()));
    for (const auto& event : doc.Events()) {
        ar.WriteObjectTag(CValveEvent::kClassName, CValveEvent::kSchema);
        event->Serialize(ar);
    }
    ar.WriteByteArray(doc.DownloadImage());
    return ar.Bytes();
}

// One reader serves the whole file, so each read starts where the one before it ended.
DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, ExperimentContents& contents) {
    CArchiveReader ar(bytes, {{CInterval::kClassName, CInterval::kSchema},
                              {CValveEvent::kClassName, CValveEvent::kSchema}});
    ExperimentContents read;
    read.stamp = ar.ReadI64("the time stamp");
    read.experimentTime = ar.ReadI32("the experiment time");
    ReadCollection<CInterval>(ar, "the interval list", "an interval", kMinUnitRecord,
                          [&read](std::unique_ptr<CInterval> u) { read.units.push_back(std::move(u)); });
    ReadCollection<CValveEvent>(ar, "the event table", "an event", kMinEventRecord,
                             [&read](std::unique_ptr<CValveEvent> e) { read.events.Add(std::move(e)); });
    read.image = ar.ReadByteArray("the download image");
    // This one test stands for all the reads above and relies on the reader keeping its failure.
    // Objects read in part go away with the local read.
    if (ar.Failed()) return DocumentIoResult::Failure(ar.Error());
    contents = std::move(read);
    return DocumentIoResult::Success();
}

DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, CExperimentDocument& doc) {
    ExperimentContents contents;
    const DocumentIoResult result = DecodeExperiment(bytes, contents);
    if (!result.ok) return result;
    // TakeFileContents opens no edit, so loading a file does not enter the edit history.
    doc.TakeFileContents(std::move(contents));
    return result;
}
