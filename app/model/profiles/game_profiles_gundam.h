// Gundam code helpers around the parser: the code shapes that pick the code line, the silver-ink SP
// mark, the card-in-hand filter, the codeless-frame counter, the format read and the silver-ink
// token repair.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/model/layouts/silver_token_repair.h"
#include "app/model/profiles/game_profiles.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

// The token and promo prefixes of silver-ink codes, in order.
extern const std::array<QStringView, 7> kGundamTokenPrefixes;

// The upper-cased text holds a code shape (GD01-001, gd01 - 001, T-001).
bool isGundamCodeShape(const QString &text);
// The upper-cased text holds a code start with a letter before its hyphen and a digit after it.
bool isGundamBentCode(const QString &text);
// The upper-cased text holds SP as a word of its own.
bool silverInkSp(const QString &text);

// When two or more lines are code lines, drops the code lines centred above the top of the lowest
// code line (the codes of cards behind the one in hand); every other line stays, in order.
template <typename Line, typename CentreY, typename IsCode, typename Top>
QList<Line> keepCardInHandCode(const QList<Line> &lines, CentreY centreY, IsCode isCode, Top top)
{
    qsizetype best = -1;
    qsizetype codes = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isCode(lines[i])) {
            continue;
        }
        ++codes;
        if (best < 0 || centreY(lines[i]) > centreY(lines[best])) {
            best = i;
        }
    }
    if (codes < 2) {
        return lines;
    }
    const auto floor = top(lines[best]);
    QList<Line> kept;
    for (const Line &line : lines) {
        if (!isCode(line) || centreY(line) >= floor) {
            kept.append(line);
        }
    }
    return kept;
}

struct CodelessArm {
    // The codeless frames counted so far, to pass back on the next frame.
    int count = 0;
    // The effect-text lane may run on this frame.
    bool armed = false;
    bool operator==(const CodelessArm &) const = default;
};

// Arms the effect-text lane of a Gundam card whose code cannot be read: at once for a silver-ink SP
// frame, else on the second short codeless frame in a row.
CodelessArm armCodelessEffect(bool gundam, bool codeRead, const QString &text, int count, bool cardPresent);

// A code whose set prefix or set digits were misread (6D01-001, S701-010), rewritten to the one held
// key of the format's prefixes and digit look-alikes; none when none or two are held, or nothing
// needed rewriting.
std::optional<GameRead> gundamFormatRead(const QString &text, const KnownKey &has);

// Tells whether a pack row is a silver-ink SP print.
using SpRowTest = std::function<bool(const ordered_json &row)>;

// A token or promo code read with a short prefix or a two-digit number (EX-01), widened to the held
// keys it may stand for; with the SP mark in the text, SP prints are preferred.
std::optional<SilverTokenRepair> gundamSilverTokenRepair(
    const QString &text, const JsonMap &pack, const SpRowTest &isSpRow);

}  // namespace tandrel::game_profiles
