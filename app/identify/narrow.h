// Cross-frame narrowing: the per-card patience that counts frames and reads of one card.
#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace tandrel {

// Per-card memory keyed by (stare change count, stare commit count); cleared when the pair changes.
class NarrowPatience final {
public:
    // Counts one frame of the current card; the frame count.
    int see(int commits, int changes)
    {
        rekey(commits, changes);
        return ++_frames;
    }
    // Counts one read of the current card.
    void read(int commits, int changes)
    {
        rekey(commits, changes);
        ++_reads;
    }
    // The line telling that the printed code of this card keeps failing its parser; none yet.
    std::optional<QString> parserProblemLine(const QString &) const { return std::nullopt; }
    bool secondFieldAgreed(const QString &) const { return false; }
    // Whether the name read of this card agreed with the card id.
    bool agreed(const QString &cardId) const { return _agreed.contains(cardId); }
    void noteAgreed(const QString &cardId) { _agreed.insert(cardId); }
    int frames() const { return _frames; }
    int reads() const { return _reads; }

private:
    void rekey(int commits, int changes)
    {
        if (commits == _commits && changes == _changes)
            return;
        _commits = commits;
        _changes = changes;
        _frames = 0;
        _reads = 0;
        _agreed.clear();
    }

    int _commits = -1;
    int _changes = -1;
    int _frames = 0;
    int _reads = 0;
    QSet<QString> _agreed;
};

}  // namespace tandrel

namespace tandrel {

// The narrowing's decision over one frame's candidates.
struct NarrowDecision {
    QString verdict;
    QString reason;
};

// Which lanes vouched for the single candidate a resolution answered.
struct FrameVouch {
    QString id;
    bool cleared = false;  // the verification lanes cleared it for commit
    bool badge = false;    // the badge lane passed it and no lane failed it

    // "clearance", "badge" or "clearance+badge"; empty when neither.
    QString lanes() const
    {
        QString out = cleared ? QStringLiteral("clearance") : QString();
        if (badge)
            out += out.isEmpty() ? QStringLiteral("badge") : QStringLiteral("+badge");
        return out;
    }
    friend bool operator==(const FrameVouch &, const FrameVouch &) = default;
};

}  // namespace tandrel
