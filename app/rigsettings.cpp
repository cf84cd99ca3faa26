#include "rigsettings.h"

#include <QLocale>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace {

const char* const kEntryKey = "Rig/Entry";
const char* const kFlowKey = "Rig/FlowMlPerMin";
const char* const kSharedKey = "Rig/SharedUl";
const char* const kLinesKey = "Rig/LineUl";
const char* const kDelaysKey = "Rig/DelaySeconds";
const char* const kChamberKey = "Rig/ChamberUl";
const char* const kCompensateKey = "Rig/Compensate";

// How the delays were entered, as Rig/Entry says it.
const char* const kEntryDelays = "delays";
const char* const kEntryTubing = "tubing";

using Eight = std::array<double, kTransitChannels>;

// Written so that it reads back as the same double, and readable by eye.
QString Number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A stored number from low to high; none when it is not one or out of range.
std::optional<double> StoredNumber(const QVariant& value, double low, double high) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < low || number > high) return std::nullopt;
    return number;
}

// One number for each channel, each from low to high.
std::optional<Eight> StoredEight(const QVariant& value, double low, double high) {
    const QStringList items = value.toStringList();
    if (items.size() != kTransitChannels) return std::nullopt;
    Eight numbers{};
    for (int c = 0; c < kTransitChannels; ++c) {
        const std::optional<double> number = StoredNumber(items[c], low, high);
        if (!number) return std::nullopt;
        numbers[std::size_t(c)] = *number;
    }
    return numbers;
}

// A settings file written by hand may say 1 or 0; anything else is damaged.
std::optional<bool> StoredBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

// The stored rig built as the Rig dialog builds it, so that it holds to the
// same rules; the error names what is damaged. No value and no error:
// nothing is stored.
Checked<TransitRig> StoredRig(const QSettings& settings, QStringList& problems) {
    const QString entry = settings.value(kEntryKey).toString();
    if (!settings.contains(kEntryKey)) {
        for (const char* key : {kFlowKey, kSharedKey, kLinesKey, kDelaysKey, kChamberKey}) {
            if (settings.contains(key))
                return {{}, "the stored rig does not say how its delays were entered"};
        }
        return {};
    }
    if (entry != kEntryDelays && entry != kEntryTubing)
        return {{}, "the stored rig's form of entry is damaged"};

    double flow = 0;  // not given
    if (settings.contains(kFlowKey)) {
        const std::optional<double> stored =
            StoredNumber(settings.value(kFlowKey), 0, kRigMaxFlowMlPerMin);
        if (!stored) return {{}, "the stored flow rate is damaged or out of range"};
        flow = *stored;
    }
    std::optional<double> chamber;
    if (settings.contains(kChamberKey)) {
        chamber = StoredNumber(settings.value(kChamberKey), kRigMinChamberUl, kRigMaxVolumeUl);
        if (!chamber)
            problems << "the stored chamber volume is damaged or out of range; the rig is used "
                        "without it";
    }

    std::optional<TransitTubing> tubing;
    std::optional<Eight> delays;
    if (entry == kEntryTubing) {
        const std::optional<double> shared =
            StoredNumber(settings.value(kSharedKey), 0, kRigMaxVolumeUl);
        const std::optional<Eight> lines =
            StoredEight(settings.value(kLinesKey), 0, kRigMaxVolumeUl);
        if (!shared || !lines) return {{}, "the stored tubing volumes are damaged or out of range"};
        tubing = TransitTubing{*shared, *lines};
    } else {
        delays = StoredEight(settings.value(kDelaysKey), 0, kMaxTransitDelayMs / 1000.0);
        if (!delays) return {{}, "the stored transit delays are damaged or out of range"};
    }
    const auto build = [&](std::optional<double> chamberUl) {
        return tubing ? RigFromTubing(flow, *tubing, chamberUl)
                      : RigFromDelays(*delays, flow, chamberUl);
    };
    Checked<TransitRig> rig = build(chamber);
    // The chamber only gives the exchange time: a chamber the rest of the rig
    // cannot take is left out rather than the delays.
    if (!rig.value && chamber) {
        Checked<TransitRig> without = build(std::nullopt);
        if (without.value) {
            problems << QString::fromStdString(rig.error) + "; the rig is used without the chamber";
            return without;
        }
    }
    if (!rig.value) rig.error = "the stored rig is refused: " + rig.error;
    return rig;
}

}  // namespace

TransitSettings ReadRigSettings(const QSettings& settings, QString* problem) {
    QStringList problems;
    TransitSettings transit;
    if (settings.contains(kCompensateKey)) {
        const std::optional<bool> compensate = StoredBool(settings.value(kCompensateKey));
        if (compensate) {
            transit.compensate = *compensate;
        } else {
            problems
                << "the stored choice to compensate for the rig is damaged; compensation is off";
        }
    }
    const Checked<TransitRig> rig = StoredRig(settings, problems);
    if (rig.value) {
        transit.rig = *rig.value;
    } else if (!rig.error.empty()) {
        problems << QString::fromStdString(rig.error) + "; no rig is used (every delay 0)";
    }
    if (problem) *problem = problems.join("\n");
    return transit;
}

void WriteRigSettings(QSettings& settings, const TransitSettings& transit) {
    const TransitRig& rig = transit.rig;
    settings.setValue(kEntryKey, rig.tubing ? kEntryTubing : kEntryDelays);
    settings.setValue(kFlowKey, Number(rig.flowMlPerMin));
    if (rig.tubing) {
        QStringList lines;
        for (double line : rig.tubing->lineUl) lines << Number(line);
        settings.setValue(kSharedKey, Number(rig.tubing->sharedUl));
        settings.setValue(kLinesKey, lines);
    } else {
        settings.remove(kSharedKey);
        settings.remove(kLinesKey);
    }
    // Kept in either form, so that the file shows what the run uses.
    QStringList delays;
    for (int ms : rig.delayMs) delays << QString::fromStdString(FormatDelaySeconds(ms));
    settings.setValue(kDelaysKey, delays);
    if (rig.chamberUl) {
        settings.setValue(kChamberKey, Number(*rig.chamberUl));
    } else {
        settings.remove(kChamberKey);
    }
    settings.setValue(kCompensateKey, transit.compensate);
}
