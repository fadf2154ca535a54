/*
 * Reads a card's printed finish from the mark that stands between set code and language in
 * recognised text. observe parses a text and stores its proofs under the caller's time;
 * printedFoil narrows that memory and the text it is given to the proofs that fit the card, then
 * asks verdict, current text first. finishFor and familyRowFor both go through printedFoil, so
 * they too rewrite what lastFrames and lastAscii return. printedFoil neither trims the memory nor
 * stores its text, so a text counts later only if it was also passed to observe.
 */
#include "app/readers/stamp/foil_proof.h"

#include "app/readers/stamp/finish_family.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tandrel {

namespace {

const QString kStar = QStringLiteral("\u2605");

// Turns the two printed letters into the code that card languages are compared with, so "sp"
// becomes "es". The lookup is exact, so the key must be lower case already; an unlisted pair gives
// none, and the parser then drops the mark.
std::optional<QString> languageOf(const QString &code)
{
    static const QHash<QString, QString> table {
        {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("sp"), QStringLiteral("es")},
        {QStringLiteral("fr"), QStringLiteral("fr")},
        {QStringLiteral("de"), QStringLiteral("de")},
        {QStringLiteral("it"), QStringLiteral("it")},
        {QStringLiteral("pt"), QStringLiteral("pt")},
        {QStringLiteral("jp"), QStringLiteral("ja")},
        {QStringLiteral("ko"), QStringLiteral("ko")},
        {QStringLiteral("kr"), QStringLiteral("ko")},
        {QStringLiteral("ru"), QStringLiteral("ru")},
        {QStringLiteral("ph"), QStringLiteral("ph")},
        {QStringLiteral("cs"), QStringLiteral("zhs")},
        {QStringLiteral("ct"), QStringLiteral("zht")},
    };
    const auto it = table.constFind(code);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace

QString FoilProof::debugText() const
{
    // The asterisk is tested first because an asterisk proof has star set as well; the other order
    // would print both kinds as a star.
    const QString mark = asterisk ? QStringLiteral("*") : star ? kStar : QStringLiteral("\u2022");
    return QStringLiteral("FoilProof(") + set + QLatin1Char(' ') + mark + QLatin1Char(' ') + lang + QLatin1Char(')');
}

namespace mtg_foil_proof {

QList<FoilProof> parseFoilProofs(const QString &text)
{
    static const QRegularExpression marks(QStringLiteral("[\u2605\u2022\u00b7*]"));
    // Anchored at the end of the text before the mark, so only white space may part code and mark.
    // The required break in front stops a longer run from being cut to its last five characters.
    static const QRegularExpression setBefore(QStringLiteral("(?:^|[^A-Za-z0-9])([A-Za-z0-9]{3,5})\\s*$"));
    static const QRegularExpression langAfter(QStringLiteral("^\\s*([A-Za-z]{2,3})"));
    QList<FoilProof> proofs;
    auto it = marks.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch mark = it.next();
        const qsizetype at = mark.capturedStart();
        const QRegularExpressionMatch set = setBefore.match(text.left(at));
        if (!set.hasMatch())
            continue;
        // Stepping on by one is enough because each accepted mark is a single UTF-16 unit.
        const QRegularExpressionMatch lang = langAfter.match(text.mid(at + 1));
        if (!lang.hasMatch())
            continue;
        // Two letters decide, so "JPN" is cut to "jp" and becomes "ja".
        const auto language = languageOf(lang.captured(1).left(2).toLower());
        if (!language)
            continue;
        const QString glyph = mark.captured(0);
        FoilProof proof;
        proof.set = set.captured(1).toLower();
        proof.lang = *language;
        // An asterisk sets both flags: it reads as foil, yet verdict can still tell it from a real
        // star.
        proof.star = glyph == kStar || glyph == QLatin1String("*");
        proof.asterisk = glyph == QLatin1String("*");
        proofs.append(proof);
    }
    return proofs;
}

bool setAgrees(const QString &read, const QString &card)
{
    if (read == card)
        return true;
    // The length test lets exactly one extra character through: "1dmu" fits "dmu" with 4 = 3 + 1,
    // while "12dmu" is too long and "dmu1" fails on the ending.
    return card.size() >= 3 && read.size() == card.size() + 1 && read.endsWith(card);
}

bool setCounts(const QString &set, const ReleaseYear &releaseYear)
{
    // These pass before the year is asked for, so they count even when the lookup is empty or
    // gives an earlier year.
    if (set == QLatin1String("m15") || set == QLatin1String("ktk") || set == QLatin1String("c14"))
        return true;
    // Calling an empty std::function throws, hence the test. A set without a known year does not
    // count.
    const std::optional<int> year = releaseYear ? releaseYear(set) : std::nullopt;
    return year && *year >= 2015;
}

// Stars and dots outrank asterisks: one of them is enough to leave the asterisks out. They must
// all agree, so a star with a dot gives none, as does an empty list. The caller passes barred
// because the dot that rules out asterisks may stand in its other list.
std::optional<Verdict> verdict(const QList<FoilProof> &proofs, bool barred)
{
    QList<bool> flags;
    bool anyAsterisk = false;
    for (const FoilProof &p : proofs) {
        if (p.asterisk)
            anyAsterisk = true;
        else
            flags.append(p.star);
    }
    if (!flags.isEmpty()) {
        if (std::all_of(flags.cbegin(), flags.cend(), [&](bool f) { return f == flags.first(); }))
            return Verdict {flags.first(), false};
        return std::nullopt;
    }
    if (!barred && anyAsterisk)
        return Verdict {true, true};
    return std::nullopt;
}

}  // namespace mtg_foil_proof

void FoilProofMemory::observe(const QString &ocrText, qint64 nowMs)
{
    // The comparison is strict, so a proof exactly 4000 ms old stays, as it does in printedFoil.
    _proofs.removeIf([&](const auto &entry) { return nowMs - entry.first > kWindowMs; });
    for (const FoilProof &proof : mtg_foil_proof::parseFoilProofs(ocrText))
        _proofs.append({nowMs, proof});
    // Proofs are appended call by call, so cutting from the front drops those observed first.
    if (_proofs.size() > kMaxProofs)
        _proofs.remove(0, _proofs.size() - kMaxProofs);
}

void FoilProofMemory::reset()
{
    _proofs.clear();
}

std::optional<bool> FoilProofMemory::printedFoil(
    const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    // Cleared before the early return, so a card that cannot be judged does not show the counts of
    // the one before.
    _lastAscii = false;
    _lastFrames = 0;
    const QString set = card.set().toLower();
    if (set.isEmpty() || finish_family::rowGameOf(card.matched()) != QLatin1String("mtg")
        || !mtg_foil_proof::setCounts(set, releaseYear))
        return std::nullopt;
    const QString lang = card.lang().toLower();
    const auto counts = [&](const FoilProof &p) { return mtg_foil_proof::setAgrees(p.set, set) && p.lang == lang; };

    QList<FoilProof> remembered;
    // Marks from one text share its time, so this counts frames and not marks.
    QSet<qint64> times;
    for (const auto &[at, proof] : _proofs) {
        // The age is checked again because time may have moved on since observe last trimmed the
        // list.
        if (nowMs - at <= kWindowMs && counts(proof)) {
            remembered.append(proof);
            times.insert(at);
        }
    }
    QList<FoilProof> current;
    for (const FoilProof &proof : mtg_foil_proof::parseFoilProofs(ocrText)) {
        if (counts(proof))
            current.append(proof);
    }
    // The current text adds a frame only when no remembered proof fits, so a text that was
    // observed just before is not counted twice.
    _lastFrames = static_cast<int>(times.size()) + (!current.isEmpty() && remembered.isEmpty() ? 1 : 0);
    const auto isDot = [](const FoilProof &p) { return !p.star; };
    // A dot in either list bars asterisks in both: a remembered dot and a current asterisk give
    // non-foil.
    const bool barred = std::any_of(remembered.cbegin(), remembered.cend(), isDot)
        || std::any_of(current.cbegin(), current.cend(), isDot);
    // The current text decides alone if it can; when its own marks disagree, the memory is asked.
    if (!current.isEmpty()) {
        if (const auto v = mtg_foil_proof::verdict(current, barred)) {
            _lastAscii = v->byAsterisk;
            return v->foil;
        }
    }
    const auto v = mtg_foil_proof::verdict(remembered, barred);
    _lastAscii = v ? v->byAsterisk : false;
    if (!v)
        return std::nullopt;
    return v->foil;
}

std::optional<QString> FoilProofMemory::finishFor(
    const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    const std::optional<bool> printed = printedFoil(card, nowMs, ocrText, releaseYear);
    if (!printed)
        return std::nullopt;
    const QString finish = *printed ? QStringLiteral("foil") : QStringLiteral("nonfoil");
    if (!card.finishes().contains(finish))
        return std::nullopt;
    return finish;
}

std::optional<int> FoilProofMemory::familyRowFor(
    const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear)
{
    if (rows.size() < 2)
        return std::nullopt;
    // Only the first row's set and language are held against the marks; the other rows are judged
    // by their finishes alone, so the rows should share both.
    const std::optional<bool> printed = printedFoil(rows.first(), nowMs, ocrText, releaseYear);
    if (!printed)
        return std::nullopt;
    const QString finish = *printed ? QStringLiteral("foil") : QStringLiteral("nonfoil");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].finishes().contains(finish))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace tandrel
