// The Gundam pack's card names: each name printed on the pack's rows with the codes that carry it.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tandrel {

class JsonMap;

class GundamNameIndex final {
public:
    // Cell 1 of every row that is a list of at least 2 cells, cut before a glued set or token code
    // and before a glued printing word, trimmed; each code at most once per name, in pack order.
    static GundamNameIndex build(const JsonMap &cards);

    // The names in first-seen order.
    const QStringList &names() const { return _names; }
    // The codes whose rows carry the name, in first-seen order; empty for an unknown name.
    QStringList codesOf(const QString &name) const { return _codes.value(name); }
    // The number of names.
    qsizetype length() const { return _names.size(); }

private:
    QStringList _names;
    QHash<QString, QStringList> _codes;
};

}  // namespace tandrel
