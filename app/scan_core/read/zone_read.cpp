// The zone read's text choices and its log lines.
#include "app/scan_core/read/zone_read.h"

#include "app/scan_core/frame/crop_zones.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// A missing confidence shows as "-", which keeps it apart from a real 0.00; 0.9 is written as
// 0.90.
QString confText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 2) : u"-"_s;
}

QString fieldName(ZoneField field)
{
    switch (field) {
    case ZoneField::name:
        return u"name"_s;
    case ZoneField::setIndex:
        return u"setIndex"_s;
    case ZoneField::rarityBadge:
        return u"rarityBadge"_s;
    case ZoneField::passcode:
        return u"passcode"_s;
    case ZoneField::edition:
        return u"edition"_s;
    case ZoneField::copyright:
        return u"copyright"_s;
    }
    // Reached only by a value outside the listed fields, which gives an empty name.
    return {};
}

void appendLineLogs(QStringList &out, const QString &slot, const std::vector<LineConf> &lines)
{
    for (const LineConf &line : lines) {
        QString text = line.text;
        // The pair "\r\n" is replaced first so that it becomes one space, not two. Without these
        // replacements a text with a break would spread over several log lines.
        text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
        out.append(u"zone line: "_s + slot + u" conf="_s + confText(line.mean) + u"/"_s + confText(line.min) + u" \""_s
            + text + u"\""_s);
    }
}

}  // namespace

bool ZoneRead::hasText() const
{
    // A top zone that was read but gave no blocks counts as no text, just like one that was not
    // read.
    return !bottomText.blocks.empty() || (topText && !topText->blocks.empty());
}

RecognizedText ZoneRead::textWith() const
{
    const GameZones *zones = crop_zones::zonesOf(game);
    const std::optional<ZoneSlot> slot = zones ? zones->slotOf() : std::nullopt;
    // A game without zones, or without a name zone, ends here with an empty text, even when the
    // bottom zone was read.
    if (!slot)
        return RecognizedText {};
    if (*slot == ZoneSlot::bottom)
        return bottomText;
    return topText.value_or(RecognizedText {});
}

QStringList ZoneRead::lineLogs() const
{
    QStringList out;
    appendLineLogs(out, u"top"_s, topLines);
    appendLineLogs(out, u"bottom"_s, bottomLines);
    return out;
}

QString ZoneRead::log() const
{
    QStringList fields;
    const GameZones *zones = crop_zones::zonesOf(game);
    // A zone is labelled by the first of its fields only, so two lines in a zone that starts with
    // the name give "name:2". Without a known zone or field the label is "-".
    auto fieldOf = [&](ZoneSlot slot, qsizetype count) {
        const CropZone *zone = zones ? zones->zone(slot) : nullptr;
        const QString name = zone && !zone->fields.empty() ? fieldName(zone->fields.front()) : u"-"_s;
        fields.append(name + u":"_s + QString::number(count));
    };
    // The top entry is left out when that zone was not read, while the bottom one is always there,
    // if need be with 0.
    if (topText)
        fieldOf(ZoneSlot::top, qsizetype(topLines.size()));
    fieldOf(ZoneSlot::bottom, qsizetype(bottomLines.size()));
    // All values go in through a single `arg` call, so a percent sign inside the game or field
    // text is not taken for another placeholder.
    return u"zones: %1 top=%2x%3 bottom=%4x%5 det+rec=%6/%7ms cut=%8ms wall=%9ms lines=%10/%11 fields=%12"_s.arg(game,
        QString::number(topWidth), QString::number(topHeight), QString::number(bottomWidth),
        QString::number(bottomHeight), QString::number(topReadMs), QString::number(bottomReadMs),
        QString::number(cutMs), QString::number(wallMs), QString::number(topLines.size()),
        QString::number(bottomLines.size()), fields.join(u','));
}

}  // namespace tandrel
