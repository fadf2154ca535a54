// How the structure test reads the tree and walks its include graph.
#include "tests/structure/include_graph.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::include_graph {

// Turns the CMake area list into ranks and the production sources under app into a list of files
// with their app includes, then checks that graph in three ways. orderFaults compares the ranks of
// the two areas of each include, findCycle walks from file to file, and largestKnot folds the
// files into areas and looks for areas that reach each other. The checks work only on the lists
// passed in, so they run on made-up trees as well as on the result of readTree. Their results
// follow the order of the files given.
QStringList areaOrder(const QString &cmakeText)
{
    // The capture runs to the first closing parenthesis, so a comment inside the list must not
    // hold one.
    static const QRegularExpression set(uR"(set\(\s*TANDREL_AREAS\s+([^)]*)\))"_s);
    const QRegularExpressionMatch m = set.match(cmakeText);
    if (!m.hasMatch()) {
        return {};
    }
    QStringList areas;
    // Lines are split before words because a # comment ends with its line; splitting on blanks at
    // once would turn comment words into areas.
    for (QString line : m.captured(1).split(u'\n')) {
        line = line.section(u'#', 0, 0);
        areas += line.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    }
    return areas;
}

QStringList appIncludes(const QString &text)
{
    // MultilineOption lets ^ match at the start of every line, which is also what keeps out an
    // include behind //.
    static const QRegularExpression include(
        uR"re(^\s*#\s*include\s+"(app/[^"]+)")re"_s, QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        found << it.next().captured(1);
    }
    return found;
}

bool isProduction(const QString &path)
{
    if (!path.startsWith(u"app/"_s) || !(path.endsWith(u".h"_s) || path.endsWith(u".cpp"_s))) {
        return false;
    }
    if (path.contains(u"/testing/"_s)) {
        return false;
    }
    const QString name = path.section(u'/', -1);
    return !name.endsWith(u"_test.cpp"_s) && !name.endsWith(u"_test.h"_s) && !name.endsWith(u"_fixture.h"_s);
}

// An area needs a folder between app and the file: app/packs/build/x.cpp gives "packs", while
// app/app_library.cpp has only two parts and gives an empty text, which callers read as no area.
QString areaOf(const QString &path)
{
    const QStringList parts = path.split(u'/');
    return parts.size() >= 3 && parts[0] == u"app"_s ? parts[1] : QString();
}

std::vector<SourceFile> readTree(const QString &root)
{
    std::vector<SourceFile> files;
    // The slash is part of base, so cutting off base.size() characters leaves a path that starts
    // with "app/", the same form the includes have.
    const QString base = root + u"/"_s;
    QDirIterator it(base + u"app"_s, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QString path = full.mid(base.size());
        if (!isProduction(path)) {
            continue;
        }
        QFile file(full);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        files.push_back({path, appIncludes(QString::fromUtf8(file.readAll()))});
    }
    // The directory iterator promises no order; sorting makes the faults and the reported cycle
    // the same on each run.
    std::sort(files.begin(), files.end(), [](const SourceFile &a, const SourceFile &b) { return a.path < b.path; });
    return files;
}

QStringList orderFaults(
    const std::vector<SourceFile> &files, const QStringList &order, const std::vector<Exception> &allowed)
{
    // File and include are joined by a line break into one key; the same form is built again below
    // for the lookup.
    QSet<QString> allowedPairs;
    for (const Exception &e : allowed) {
        allowedPairs.insert(QString::fromUtf8(e.file) + u'\n' + QString::fromUtf8(e.include));
    }
    QSet<QString> used;
    QStringList faults;
    for (const SourceFile &file : files) {
        const QString own = areaOf(file.path);
        if (own.isEmpty()) {
            continue;  // the deliverable's own files stand above every area
        }
        const qsizetype ownRank = order.indexOf(own);
        // Without a rank for the file's own area its includes cannot be judged, so the file gets
        // one fault and they are skipped.
        if (ownRank < 0) {
            faults << file.path + u": its area \""_s + own + u"\" has no place in the area order"_s;
            continue;
        }
        for (const QString &include : file.includes) {
            const QString target = areaOf(include);
            const qsizetype targetRank = order.indexOf(target);
            // An include of a file directly in app has an empty area and ends up here too.
            if (targetRank < 0) {
                faults << file.path + u" includes "_s + include + u": no area \""_s + target + u"\" in the order"_s;
                continue;
            }
            // An equal rank means the same area and a smaller one an area below. An exception for
            // such an include is never marked as used, so it is reported at the end.
            if (targetRank <= ownRank) {
                continue;
            }
            const QString pair = file.path + u'\n' + include;
            if (allowedPairs.contains(pair)) {
                used.insert(pair);
                continue;
            }
            faults << file.path + u" includes "_s + include + u": "_s + target + u" sits above "_s + own;
        }
    }
    for (const Exception &e : allowed) {
        const QString pair = QString::fromUtf8(e.file) + u'\n' + QString::fromUtf8(e.include);
        if (!used.contains(pair)) {
            faults << QString::fromUtf8(e.file) + u" no longer includes "_s + QString::fromUtf8(e.include)
                    + u" upward: drop it from the allowed exceptions"_s;
        }
    }
    return faults;
}

QString findCycle(const std::vector<SourceFile> &files)
{
    // The map points into files, which must stay unchanged during the walk.
    QHash<QString, const SourceFile *> byPath;
    for (const SourceFile &file : files) {
        byPath.insert(file.path, &file);
    }
    // open marks a file on the path being walked, done one whose includes were all followed
    // without meeting a cycle. No mark means not yet visited.
    enum class Mark { open, done };
    QHash<QString, Mark> marks;
    QStringList stack;
    QString cycle;
    // Walks depth first and returns true as soon as a cycle is found; the callers then return at
    // once, so stack and marks are left as they are.
    const std::function<bool(const SourceFile &)> visit = [&](const SourceFile &file) {
        marks.insert(file.path, Mark::open);
        stack << file.path;
        for (const QString &include : file.includes) {
            const auto next = byPath.constFind(include);
            if (next == byPath.cend()) {
                continue;
            }
            const auto mark = marks.constFind(include);
            // An include that is still open closes a cycle. The part of the stack from that file
            // on is the cycle, without the files that merely led to it: with x, a, b on the stack
            // and b including a, the text is a → b → a.
            if (mark != marks.cend() && *mark == Mark::open) {
                cycle = stack.mid(stack.indexOf(include)).join(u" → "_s) + u" → "_s + include;
                return true;
            }
            if (mark == marks.cend() && visit(**next)) {
                return true;
            }
        }
        stack.removeLast();
        marks.insert(file.path, Mark::done);
        return false;
    };
    for (const SourceFile &file : files) {
        if (!marks.contains(file.path) && visit(file)) {
            return cycle;
        }
    }
    return {};
}

Knot largestKnot(const std::vector<SourceFile> &files, const QStringList &order)
{
    // Areas ranked by the order; an area missing from it ranks after every listed one, by name.
    const auto rankOf = [&order](const QString &area) {
        const qsizetype at = order.indexOf(area);
        return std::pair<qsizetype, QString>(at < 0 ? order.size() : at, at < 0 ? area : QString());
    };
    const auto lower = [&](const QString &a, const QString &b) { return rankOf(a) < rankOf(b); };

    std::map<QString, std::set<QString>> edges;
    for (const SourceFile &file : files) {
        const QString from = areaOf(file.path);
        if (from.isEmpty()) {
            continue;
        }
        // Indexing the map adds the area even if it includes no other, so every area seen becomes
        // a node; edges[to] below does the same for targets.
        edges[from];
        for (const QString &include : file.includes) {
            const QString to = areaOf(include);
            if (!to.isEmpty() && to != from) {
                edges[from].insert(to);
                edges[to];
            }
        }
    }

    // Tarjan's strongly connected components over the area graph.
    QHash<QString, int> index;
    // The smallest index an area is known to reach through its own walk and the areas still on the
    // stack.
    QHash<QString, int> low;
    QStringList stack;
    QSet<QString> onStack;
    std::vector<QStringList> components;
    int next = 0;
    const std::function<void(const QString &)> connect = [&](const QString &area) {
        index.insert(area, next);
        low.insert(area, next);
        ++next;
        stack << area;
        onStack.insert(area);
        for (const QString &to : edges[area]) {
            if (!index.contains(to)) {
                connect(to);
                low[area] = std::min(low[area], low[to]);
            } else if (onStack.contains(to)) {
                // Only areas still on the stack count; one already taken off belongs to a finished
                // component and must not be pulled into this one.
                low[area] = std::min(low[area], index[to]);
            }
        }
        // An area that reaches nothing earlier than itself is the first of its component, and all
        // areas above it on the stack belong with it. For model to packs to index to model, the
        // walk starts at index (0), then model (1) and packs (2); packs sees index and passes 0
        // back, so all three come off together at index.
        if (low[area] == index[area]) {
            QStringList component;
            QString member;
            do {
                member = stack.takeLast();
                onStack.remove(member);
                component << member;
            } while (member != area);
            // Puts the lowest area first, which the choice between knots of one size relies on.
            std::sort(component.begin(), component.end(), lower);
            components.push_back(component);
        }
    };
    for (const auto &[area, targets] : edges) {
        if (!index.contains(area)) {
            connect(area);
        }
    }

    Knot knot;
    for (const QStringList &component : components) {
        // An area alone is not a knot, so a tree without mutual reach returns an empty Knot.
        if (component.size() < 2) {
            continue;
        }
        // While no knot is chosen its size is 0, so the first test already holds and first() is
        // not called on an empty list.
        if (component.size() > knot.areas.size()
            || (component.size() == knot.areas.size() && lower(component.first(), knot.areas.first()))) {
            knot.areas = component;
        }
    }
    for (const SourceFile &file : files) {
        const QString from = areaOf(file.path);
        if (!knot.areas.contains(from)) {
            continue;
        }
        for (const QString &include : file.includes) {
            const QString to = areaOf(include);
            // Only includes from a lower to a higher area are listed. A ring of areas cannot close
            // without one, so a knot has at least one tie, and the downward includes in it are
            // allowed by the order anyway.
            if (to != from && knot.areas.contains(to) && lower(from, to)) {
                knot.ties << file.path + u" includes "_s + include;
            }
        }
    }
    return knot;
}

}  // namespace tandrel::include_graph
