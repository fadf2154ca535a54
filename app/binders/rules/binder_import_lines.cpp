/*
 * Builds the texts shown during and after a CSV import and finds the CSV files in a folder. The
 * functions share no state: the texts depend on their arguments alone, while the folder listing
 * reads the disk on each call. Row counts in the progress line are grouped by thousands, but the
 * result line prints its counts plain.
 */
#include "app/binders/rules/binder_import_lines.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_import_lines {

QString thousands(qint64 n)
{
    // The sign is cut from the text instead of negating n, because negating the smallest qint64
    // would overflow.
    QString digits = QString::number(n);
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qsizetype right = digits.size() - i;
        // `right` counts the digits still to come, this one included. For 1234567 it is 6 at i = 1
        // and 3 at i = 4, giving 1,234,567; i > 0 prevents a leading comma in 100,000.
        if (i > 0 && right % 3 == 0)
            out.append(u',');
        out.append(digits[i]);
    }
    return negative ? u"-"_s + out : out;
}

QString progressLine(std::optional<double> fraction, qint64 lines)
{
    if (!fraction)
        return u"Saving…"_s;
    return thousands(lines) + (lines == 1 ? u" row read"_s : u" rows read"_s);
}

QString importToastText(const ImportResult &result, const QString &emptyText)
{
    if (result.failure)
        return u"Couldn't import: "_s + *result.failure;
    if (result.rows <= 0 && result.skipped <= 0)
        return emptyText;
    QString line = u"Imported "_s + QString::number(result.cards) + (result.cards == 1 ? u" card"_s : u" cards"_s);
    if (result.skipped > 0) {
        line += u"  ·  "_s + QString::number(result.skipped) + u" skipped"_s;
        if (!result.refusals.isEmpty())
            line += u"  ·  "_s + result.refusals.front() + u"…"_s;
    }
    if (result.groupMisses > 0) {
        const bool one = result.groupMisses == 1;
        line += u"  ·  "_s + QString::number(result.groupMisses) + (one ? u" group card"_s : u" group cards"_s)
            + u" did not fit and "_s + (one ? u"was"_s : u"were"_s) + u" left loose"_s;
    }
    return line;
}

QStringList exportsCsvFiles(const QString &folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QFileInfoList files;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.filePath().toLower().endsWith(u".csv"_s))
            files.append(entry);
    }
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const qint64 ta = a.lastModified().toMSecsSinceEpoch();
        const qint64 tb = b.lastModified().toMSecsSinceEpoch();
        if (ta != tb)
            return ta > tb;
        // Equal times fall back to the path, so the order does not depend on how the directory was
        // listed.
        return a.filePath() < b.filePath();
    });
    QStringList paths;
    paths.reserve(files.size());
    for (const QFileInfo &file : files)
        paths.append(file.filePath());
    return paths;
}

QString fileNameOf(const QString &path)
{
    // lastIndexOf() gives -1 when nothing is found; with neither separator, cut + 1 is 0 and the
    // whole text is returned.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

}  // namespace tandrel::binder_import_lines
