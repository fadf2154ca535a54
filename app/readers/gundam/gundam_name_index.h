// The Gundam pack's card names: each name printed on the pack's rows with the codes that carry it,
// the folds that name exactly one card, and the names that a plate read must not trust alone.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tandrel {

class JsonMap;

class GundamNameIndex final {
public:
    using Bigrams = std::vector<quint32>;

    // Cell 1 of every row that is a list of at least 2 cells, cut before a glued set or token code
    // and before a glued printing word, trimmed; each code at most once per name, in pack order.
    // Entries that are no list, short rows, non-text names and names that fold to nothing are skipped.
    static GundamNameIndex build(const JsonMap &cards);

    // The names in first-seen order.
    const QStringList &names() const { return _names; }
    // The codes whose rows carry the name, in first-seen order; empty for an unknown name.
    QStringList codesOf(const QString &name) const { return _codes.value(name); }
    // The number of names.
    qsizetype length() const { return _names.size(); }

    // Fold -> name, for the folds that exactly one name has.
    const QHash<QString, QString> &foldNames() const { return _foldNames; }
    // The folded names of Pilot rows.
    const QSet<QString> &pilotFolds() const { return _pilotFolds; }
    // Names whose fold is a Pilot fold and that no other kind of row carries.
    const QSet<QString> &pilotOnlyNames() const { return _pilotOnlyNames; }
    // Names that are the first words (not all) of another name.
    const QSet<QString> &prefixNames() const { return _prefixNames; }

    // The fold of names()[i] and its distinct bigrams, kept for scoring plate lines.
    const QString &foldAt(qsizetype i) const { return _folds[size_t(i)]; }
    const Bigrams &bigramsAt(qsizetype i) const { return *_bigrams[size_t(i)]; }

    // An estimate of the heap the index holds, in bytes.
    qsizetype bytes() const;

private:
    QStringList _names;
    QHash<QString, QStringList> _codes;
    QHash<QString, QString> _foldNames;
    QSet<QString> _pilotFolds;
    QSet<QString> _pilotOnlyNames;
    QSet<QString> _prefixNames;
    std::vector<QString> _folds;
    std::vector<std::shared_ptr<const Bigrams>> _bigrams;
};

}  // namespace tandrel
