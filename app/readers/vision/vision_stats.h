// How often the camera's picture suggestions for a printing question were answered and agreed with,
// per kind of question, and the last few notes on disagreements. Names and ids that could tell what
// was scanned are kept as short salted digests. UI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class VisionStats final {
public:
    static constexpr int kMaxNotes = 20;

    // Empty counters and notes and a fresh salt; nothing is read until load().
    explicit VisionStats(QString file);
    // A fixed salt instead of a minted one (a stored salt still replaces it at load).
    VisionStats(QString file, QString salt);

    // The first call reads the file; later calls do nothing. Counts made before it are kept unless the
    // file holds the same namespace; stored notes follow the notes made before it. Nothing is written
    // before the load has run, so an early count can never overwrite the stored file.
    void load();
    void bump(const QString &ns, const QString &counter);
    void note(const QString &event, const QString &ns, const QString &pickId,
        const std::optional<QString> &vision = std::nullopt, const std::optional<QString> &human = std::nullopt);
    void clearNotes();

    QString report() const;
    QString summary() const;

    // Read access, for the screens and tests.
    qint64 count(const QString &ns, const QString &counter) const;
    const QStringList &notes() const { return _notes; }
    const QString &salt() const { return _salt; }
    bool loaded() const { return _loaded; }
    const QString &file() const { return _file; }

    // Exposed for tests: the note forms.
    QString _digest(const QString &text) const;
    QString _word(const QString &text) const;
    QString _pickTag(const QString &pickId) const;
    QString _id(const QString &text) const;
    static bool _noteShape(const QString &note);
    static bool _productId(const QString &text);
    static QString _mintSalt();

private:
    using Counters = std::vector<std::pair<QString, qint64>>;
    qint64 *_slot(const QString &ns, const QString &counter);
    QByteArray _encode() const;
    void _save();

    QString _file;
    std::vector<std::pair<QString, Counters>> _counters;
    QStringList _notes;
    QString _salt;
    bool _loaded = false;
    bool _dirty = false;
};

namespace vision_stats {
// The namespace of a pick id: "pick", "pick:<kind>" or "pick:<kind>:<sub-kind>".
QString pickNamespace(const QString &pickId);
}  // namespace vision_stats

}  // namespace tandrel
