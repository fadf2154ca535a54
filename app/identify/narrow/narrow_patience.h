// The narrowing's memory of the card under the camera: frames and reads taken, the ids a second
// field has backed, the Gundam plus and SP marks, the stamp cues and a kept Gundam name read.
#pragma once

#include "app/readers/gundam/gundam_name.h"
#include "app/readers/lines/line_conf.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tandrel {

// Per-card memory. Every counting call names the card by its commit count and pack epoch; when
// that pair changes, all of it is forgotten and the new card starts from zero. The id-set, cue and
// name calls work on the card of the last counting call.
class NarrowPatience final {
public:
    // Counting calls.
    // Counts a frame of the card; 1 on its first frame.
    int see(int commits, int epoch);
    // Counts a read of the card; the reads so far.
    int read(int commits, int epoch);
    // Counts a read of the name zone; the reads so far.
    int nameZoneRead(int commits, int epoch);
    // The Gundam name read kept for the card, if any.
    std::optional<GundamNameRead> keptName(int commits, int epoch);
    // One frame's Gundam marks: its plus count with the weight of that reading, and the SP mark.
    void note(int commits, int plusCount, int weight, int epoch, bool spSeen);

    // Mark keeping.
    // Adds a plus reading (count above 0, weight 0 to 3); 0 while the weights sum below 2, else the
    // highest plus count read.
    int keepPlus(int count, int weight);
    // Latches an SP sighting for the card; whether one was seen.
    bool keepSp(bool seen);

    // Ids backed by a second field, each set in insertion order.
    void noteAgreed(const QStringList &ids);
    void noteAgreed(const QString &id) { noteAgreed(QStringList {id}); }
    bool agreed(const QString &id) const { return _agreed.contains(id); }
    QStringList agreedIds() const { return _agreed.items; }
    bool anyAgreed() const { return !_agreed.items.isEmpty(); }
    void noteCleared(const QString &id) { _cleared.add(id); }
    bool cleared(const QString &id) const { return _cleared.contains(id); }
    void noteStripAgreed(const QStringList &ids);
    bool stripAgreed(const QString &id) const { return _stripAgreed.contains(id); }
    void noteClean(const QString &id) { _cleanCoded.add(id); }
    bool cleanCoded(const QString &id) const { return _cleanCoded.contains(id); }
    // An agreed name, a clearance, a name agreeing without the code's second field, or a clean code.
    bool secondFieldAgreed(const QString &id) const;

    // Stamp cues.
    // Adds the cues; every cue kept for the card.
    QStringList keepCues(const QStringList &cues);
    // The cues when one is new since the last time they were told; none otherwise.
    std::optional<QStringList> tellCues();

    // Log lines.
    // Asked once per card: "parser problem: N reads before commit|picker (id)" when more than 2
    // reads were counted by then; none otherwise and on every later call.
    std::optional<QString> parserProblemLine(const QString &id);
    // Keeps a confident name read when none is kept: "gundam name kept: ..."; none otherwise.
    std::optional<QString> keepName(const GundamNameRead &read, const std::optional<LineConf> &line);
    // Drops the kept name unless it agrees with the code: "gundam name dropped: ..."; none otherwise.
    std::optional<QString> dropNameUnless(const QString &code);

    int frames() const { return _frames; }
    int reads() const { return _reads; }

private:
    struct IdSet {
        QStringList items;
        QSet<QString> members;
        void add(const QString &id)
        {
            if (!members.contains(id)) {
                members.insert(id);
                items << id;
            }
        }
        bool contains(const QString &id) const { return members.contains(id); }
        void clear()
        {
            items.clear();
            members.clear();
        }
    };

    void rekey(int commits, int epoch);

    std::optional<std::pair<int, int>> _card;  // (epoch, commits)
    int _frames = 0;
    int _reads = 0;
    bool _problemTold = false;
    IdSet _agreed;
    IdSet _cleared;
    IdSet _stripAgreed;
    IdSet _cleanCoded;
    int _plusMax = 0;
    int _plusSightings = 0;
    bool _spSeen = false;
    IdSet _cues;
    QStringList _toldCues;
    std::optional<GundamNameRead> _keptName;
    int _nameZoneReads = 0;
};

namespace narrow {

// Some line, trimmed and upper-cased, starts with "SP" or "SD".
bool gundamSpMarkRead(const QStringList &lines);
// The read filters, its name matched the line exactly, and the line is clean at the single-read
// bars; a missing line is never clean.
bool confidentGundamName(const GundamNameRead &read, const std::optional<LineConf> &line);

}  // namespace narrow

}  // namespace tandrel
