// The new-set templates and how a game and its sets fill them.
#include "app/packs/magic/new_set_copy.h"

#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::new_set_copy {

QString pickLine()
{
    static const QString kLines[] = {
        u"Grabbing the newest {game} set: {set}!"_s,
        u"New {game} set just dropped: {set}!"_s,
        u"Fresh off the press: {set} ({game})"_s,
    };
    return kLines[QRandomGenerator::global()->bounded(3)];
}

QString newSetLine(const QString &game, const QStringList &sets)
{
    QString set = sets.isEmpty() ? QString() : sets.first();
    if (sets.size() >= 2) {
        set += u" +"_s + QString::number(sets.size() - 1) + u" more"_s;
    }
    // The set goes in last, so that a set name holding "{game}" is left as it is.
    QString line = pickLine();
    line.replace(u"{game}"_s, game);
    return line.replace(u"{set}"_s, set);
}

}  // namespace tandrel::new_set_copy
