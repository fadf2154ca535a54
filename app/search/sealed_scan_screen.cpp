// The texts of the sealed box scan over the catalogue: which games its boxes cover, and its help line.
#include "app/search/sealed_scan_screen.h"

#include "app/binders/binder_io.h"
#include "app/model/game_profiles.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::sealed_scan_screen {

namespace {

qsizetype tableRank(const QString &game)
{
    for (size_t i = 0; i < kGameProfiles.size(); ++i) {
        if (kGameProfiles[i].id == game) {
            return qsizetype(i);
        }
    }
    return qsizetype(kGameProfiles.size());
}

}  // namespace

QString sealedCoveredGamesSentence(const QStringList &games)
{
    QStringList ordered = games;
    ordered.removeDuplicates();
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) {
        const qsizetype ra = tableRank(a), rb = tableRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    QStringList names;
    for (const QString &game : ordered) {
        names << binder_io::gameLabel(game);
    }
    if (names.isEmpty()) {
        return {};
    }
    if (names.size() == 1) {
        return names.first();
    }
    const QString last = names.takeLast();
    return names.join(u", "_s) + u" and "_s + last;
}

QString sealedSupportBlurb(const QStringList &games)
{
    const QString sentence = sealedCoveredGamesSentence(games);
    if (sentence.isEmpty()) {
        return u"No sealed boxes on file yet."_s;
    }
    return u"Supports: "_s + sentence + u". Japanese soon. Not all sealed products are supported yet."_s;
}

}  // namespace tandrel::sealed_scan_screen
