// The Yu-Gi-Oh passcode reader: finds the eight-digit passcode in a frame's text, looks up every
// printing that carries it and chooses among them with the set code read, the code of the frame
// before or any code-shaped token of the text.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tandrel {

class JsonMap;

// One passcode seen in the text.
struct PasscodeRead {
    // Eight characters after the glyph folds.
    QString digits = {};
    // Read as eight digits, or as a capital "O" and seven digits.
    bool exact = false;

    // The digits, and "~" when the read is not exact.
    QString text() const { return exact ? digits : digits + u'~'; }
    bool operator==(const PasscodeRead &) const = default;
};

// What the passcode read of a frame resolved to.
struct PasscodeResolution {
    // The chosen printing's key; none when the printing is left open.
    std::optional<QString> key = {};
    // The eight digits resolved.
    QString passcode = {};
    // Every printing carrying the passcode (ranked when no key was chosen).
    QStringList printings = {};
    // The set code read is itself one of the printings.
    bool codeMatched = false;
    // Text for the repair note; empty when there is nothing to say.
    QString note = {};
    // The set code read when that printing is missing from the card list and another stands in.
    std::optional<QString> printedCode = {};

    bool operator==(const PasscodeResolution &) const = default;
};

// Passcode -> the printed keys whose rows carry it, each once, in the order of the pack map.
using PasscodeIndex = QHash<QString, QStringList>;

// The tables one pack map gives the reader, built once per map object.
struct PasscodeTables {
    PasscodeIndex index;
    QSet<QString> prefixes;
    // The prefixes after the glyph folds.
    QSet<QString> foldedPrefixes;
};

namespace yugioh_passcode {

// Glyph folds (O to 0, I l J to 1, S to 5, B to 8, Z to 2, G to 6); other characters are kept.
QString foldGlyphs(const QString &text);

// The passcodes of the text, exact ones first, each passcode once (its first sighting).
QList<PasscodeRead> yugiohPasscodeReads(const QString &text);

// The passcodes one digit confusion away, position by position (at most 32).
QStringList passcodeOneSwapVariants(const QString &digits);

// The passcode of a row whose id is "ygo:<digits>:...", left-padded to eight digits; "" when it has none.
QString rowPasscode(const nlohmann::ordered_json &row);

PasscodeIndex yugiohPasscodeIndex(const JsonMap &pack);
// The upper-cased set prefixes (the text before the first "-") of the pack's keys.
QSet<QString> yugiohKnownPrefixes(const JsonMap &pack);
// Both tables of this very map object, built on first use; the map is held weakly, so a refreshed
// pack gets new tables and a replaced one is not kept alive.
std::shared_ptr<const PasscodeTables> passcodeTablesOf(const std::shared_ptr<const JsonMap> &pack);

// The code-shaped tokens of the upper-cased text, each once, in order of first appearance.
QStringList yugiohCodeFragments(const QString &text);

// How far apart two set codes are: edits of prefix and region, then 1 for one differing number digit
// and 5 for more; 99 when either is not a set code.
int yugiohKeyDistance(const QString &a, const QString &b);

// The printings, nearest to any fragment first (stable); in the given order without fragments.
QStringList rankPrintingsByFragments(const QStringList &printings, const QStringList &fragments);

// The card name (row value 1) of the key's first row; "" when the pack has no usable row for it.
QString yugiohCardName(const JsonMap &pack, const QString &key);

// Resolves the card by the passcode printed in the text, with the set code read (or none) and the
// code read on the frame before (or none). None when the text holds no usable passcode, or when the
// passcode alone cannot name the printing and nothing supports a choice.
std::optional<PasscodeResolution> yugiohPasscodeResolve(const QString &text, const std::optional<QString> &readKey,
    const std::shared_ptr<const JsonMap> &pack, const std::optional<QString> &priorKey);

}  // namespace yugioh_passcode
}  // namespace tandrel
