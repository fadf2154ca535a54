// The card read chosen by the build switches and its settings line.
#include "app/recognition/paddle/reader_arm.h"

#include <QStringList>

namespace tandrel::paddle_eyes {

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns three optional build texts into one ReaderArm value and a line of text describing it. The
// overloads that take ArmSwitches depend on nothing but their argument, while those without
// arguments feed them buildSwitches, whose answer the preprocessor fixes at compile time. A switch
// is on just when its text is exactly "1", so "0", an empty text and an absent value all leave it
// off.
bool selects(const std::optional<QString> &value)
{
    return value && *value == u"1";
}

QString shown(const std::optional<QString> &value)
{
    return value ? *value : u"unset"_s;
}

QString label(ReaderArm arm)
{
    switch (arm) {
    case ReaderArm::dualCrop:
        return u"A (dual crop: the detector over card-crop rows 0.00-0.62 and 0.38-1.00, merged)"_s;
    case ReaderArm::quel:
        return u"B (Quel's PC reader: its desktop detector post-processing and quad line reader, ported)"_s;
    case ReaderArm::fullDet:
        return u"F (today's reader, the whole-card detector at the crop's own size: no 960 cap)"_s;
    case ReaderArm::base:
        break;
    }
    return u"base (today's whole-card reader)"_s;
}

}  // namespace

ReaderArm readerArmOf(const ArmSwitches &switches)
{
    if (selects(switches.dualCrop)) {
        return ReaderArm::dualCrop;
    }
    if (selects(switches.quelReader)) {
        return ReaderArm::quel;
    }
    // Reached only with the two switches above off, so a full-detector "1" next to either of them
    // has no effect on the arm; readerArmLine adds a note for that case.
    if (selects(switches.fullDet)) {
        return ReaderArm::fullDet;
    }
    return ReaderArm::base;
}

QString readerArmLine(const ArmSwitches &switches)
{
    const ReaderArm arm = readerArmOf(switches);
    // All four texts go into one arg call, which fills the markers in a single pass, so a percent
    // sign inside a switch value is not taken for a marker.
    QString line = u"reader arm: %1 (TANDREL_DUAL_CROP=%2, TANDREL_QUEL_READER=%3, TANDREL_FULL_DET=%4)"_s.arg(
        label(arm), shown(switches.dualCrop), shown(switches.quelReader), shown(switches.fullDet));
    QStringList notes;
    if (switches.fullDet) {
        if (arm == ReaderArm::quel) {
            notes << u"TANDREL_FULL_DET=1 ignored: Quel's reader sizes its own detector input"_s;
        } else if (arm == ReaderArm::dualCrop) {
            notes << u"TANDREL_FULL_DET=1 ignored: the dual crop keeps the 960 cap per half"_s;
        } else if (arm == ReaderArm::base) {
            notes << u"TANDREL_FULL_DET=%1 is not an arm (only 1 is): the 960 cap stays"_s.arg(*switches.fullDet);
        }
    }
    if (!notes.isEmpty()) {
        line += u" -- "_s + notes.join(u"; "_s);
    }
    return line;
}

QString armLetter(ReaderArm arm)
{
    switch (arm) {
    case ReaderArm::dualCrop:
        return u"A"_s;
    case ReaderArm::quel:
        return u"B"_s;
    case ReaderArm::fullDet:
        return u"F"_s;
    case ReaderArm::base:
        break;
    }
    return {};
}

ArmSwitches buildSwitches()
{
    ArmSwitches s;
#ifdef TANDREL_DUAL_CROP_TEXT
    s.dualCrop = QStringLiteral(TANDREL_DUAL_CROP_TEXT);
#endif
#ifdef TANDREL_QUEL_READER_TEXT
    s.quelReader = QStringLiteral(TANDREL_QUEL_READER_TEXT);
#endif
#ifdef TANDREL_FULL_DET_TEXT
    s.fullDet = QStringLiteral(TANDREL_FULL_DET_TEXT);
#endif
    return s;
}

ReaderArm readerArmOf()
{
    // Worked out on the first call and kept, which is enough because the build switches cannot
    // change while the program runs.
    static const ReaderArm arm = readerArmOf(buildSwitches());
    return arm;
}

QString readerArmLine()
{
    return readerArmLine(buildSwitches());
}

}  // namespace tandrel::paddle_eyes
