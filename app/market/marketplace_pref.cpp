// The marketplace preference.
#include "app/market/marketplace_pref.h"

#include "app/diag/diag.h"
#include "app/platform/atomic_write.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Keeps the chosen marketplace in one process-wide value and its id in a small text file. Reading
// the current choice never touches the disk, so it is tcg until a load or save has changed it.
CompSource &chosen()
{
    static CompSource source = CompSource::tcg;
    return source;
}

QString fileIn(const QString &folder) { return QDir(folder).filePath(u"marketplace.txt"_s); }

}  // namespace

QString MarketplacePref::idOf(CompSource source)
{
    switch (source) {
    case CompSource::tcg:
        return u"tcg"_s;
    case CompSource::ebay:
        return u"ebay"_s;
    case CompSource::scg:
        return u"scg"_s;
    }
    return u"tcg"_s;
}

std::optional<CompSource> MarketplacePref::fromId(const QString &id)
{
    // Matching through idOf keeps one spelling for both directions. A source missing from this
    // list would save its id but load back as tcg.
    for (CompSource source : {CompSource::tcg, CompSource::ebay, CompSource::scg}) {
        if (idOf(source) == id)
            return source;
    }
    return std::nullopt;
}

CompSource MarketplacePref::current() { return chosen(); }

CompSource MarketplacePref::load(const QString &folder)
{
    QFile file(fileIn(folder));
    // Reset first, so a missing file or unknown id gives tcg, not the previous choice.
    chosen() = CompSource::tcg;
    if (file.open(QIODevice::ReadOnly)) {
        // Trimming lets "ebay" followed by a newline still match.
        if (auto source = fromId(QString::fromUtf8(file.readAll()).trimmed()))
            chosen() = *source;
    }
    return chosen();
}

bool MarketplacePref::save(const QString &folder, CompSource source)
{
    QString error;
    if (!QDir().mkpath(folder) || !atomic_write::writeFile(fileIn(folder), idOf(source).toUtf8(), &error)) {
        Diag::log(u"marketplace pref save failed: "_s + error);
        return false;
    }
    // Set only after the write succeeded, so a failed save keeps the old choice.
    chosen() = source;
    return true;
}

void MarketplacePref::resetForTest() { chosen() = CompSource::tcg; }

}  // namespace tandrel
