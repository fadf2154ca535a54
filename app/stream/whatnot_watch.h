// The live-sale watch: sale lines read off the live-selling window (who bought, and which spot of the
// running break when the line names one), their reader that suggests each sale once, and the watcher
// that reads the window every 1500 ms while a break runs.
#pragma once

#include "app/stream/stream_break.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// A sale read off the window: the buyer's handle (cleaned), the spot index or none, the line trimmed.
struct SaleSuggestion {
    QString buyer;
    std::optional<int> spot;
    QString line;
    bool operator==(const SaleSuggestion &other) const = default;
};

namespace whatnot_watch {

// The sale on one line, or none.
std::optional<SaleSuggestion> parseSaleLine(const QString &line, const StreamBreak &brk);
// The spot a line names: a spot label as a whole token (the longest, then the first), else a spot
// number matched against the labels' endings, else by position.
std::optional<int> spotInLine(const QString &line, const StreamBreak &brk);
// Lower case, only "a"-"z", "0"-"9" and "@" kept.
QString normalizeLine(const QString &line);
// The edit distance of a and b over UTF-16 units, or limit + 1 once it must exceed `limit`.
int boundedDistance(const QString &a, const QString &b, int limit);

}  // namespace whatnot_watch

class BreakSaleReader {
public:
    static constexpr int kMaxSeen = 300;

    // The new suggestions of one read, in line order. The first read after creation or reset only
    // fills the memory: sales already on screen when watching begins are never suggested.
    QList<SaleSuggestion> feed(const QStringList &lines, const StreamBreak &brk);
    void reset();

    const QStringList &seen() const { return _seen; }

private:
    bool _alike(const QString &normalized) const;

    QStringList _seen;
    QSet<QString> _proposed;
    bool _primed = false;
};

}  // namespace tandrel
