// The band census of an old Magic card's bottom credit line: what the band holds besides the artist
// credit, how well it was read, and whether it prints a credit only (the cards before collector numbers).
#pragma once

#include "app/model/layouts/clue_specs.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tandrel {

struct EdgeGrid;
struct RecognizedText;

struct BandCensus {
    // A kept line touches or leaves the band's edge.
    bool clipped = false;
    // The artist credit read on the card.
    QString credit;
    // Letters and digits of the non-credit words.
    int residual = 0;
    // Runs of digits among the non-credit words.
    int digits = 0;
    bool year = false;
    // The publisher or trademark line.
    bool wotc = false;
    // A non-credit word is a known set code.
    bool code = false;
    // Share of the band's width covered by its lines.
    double cov = 0;
    // Width and left edge of the credit words, as shares of the band's width.
    double span = 0;
    double creditLeft = 0;
    // The band's width as a share of the card's width.
    double bw = 0;
    // Share of the band's 48 columns without text that show ink in the edge grid; none without a grid.
    std::optional<double> dark;
    // Lowest recognition confidence of the credit.
    std::optional<double> conf;

    // The read's grade, 0..1.
    double q() const;
    QString unknownReason() const;
    QString failReason() const;
    // One line for the log: counts, geometry, grade and the verdict's name.
    QString note(Verdict verdict) const;
    // Letters A-Z and a-z of the credit.
    int _creditLetters() const;
};

namespace vintage_census {

// `knownSetCodes` in upper case; `grid` may be null; `bw` is the band's width over the card's.
BandCensus censusOf(const RecognizedText &band, int width, int height, const QSet<QString> &knownSetCodes,
    const QString &credit, const EdgeGrid *grid, double bw);
// pass: a credit only; fail: the band prints more; unknown: the read cannot tell.
Verdict bandIsCreditOnly(const BandCensus &census);
// Whether two censuses saw different bands (coverage, then the credit's left edge).
bool looksDiffer(const BandCensus &a, const BandCensus &b);
// The sets (lower-case codes) whose printings a credit-only band keeps.
bool censusPassKeeps(const QString &setCode);

}  // namespace vintage_census

}  // namespace tandrel
