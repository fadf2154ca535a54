// Reading the production sources' app includes and checking them against the area order: upward
// includes outside the allowed exceptions, cycles among the files, and the knot of areas.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tandrel::include_graph {

// One source file: its path from the source root ("app/index/magic_index.h") and the app paths it
// includes, in file order.
struct SourceFile {
    QString path;
    QStringList includes;
};

// An upward include the order allows, with the reason it stays.
struct Exception {
    const char *file;
    const char *include;
    const char *why;
};

// The areas of `set(TANDREL_AREAS ...)` in CMake text, bottom first; empty when the text has none.
QStringList areaOrder(const QString &cmakeText);

// The quoted "app/..." includes of a source text, in order; comments after an include are ignored.
QStringList appIncludes(const QString &text);

// Whether a path under app/ is production code: a .h or .cpp that is not a test, a test fixture or
// under a testing folder.
bool isProduction(const QString &path);

// "index" for "app/index/x.h"; empty for a file directly in app/ or outside it.
QString areaOf(const QString &path);

// Every production file under <root>/app, sorted by path.
std::vector<SourceFile> readTree(const QString &root);

// One line per fault: an include of an area above the file's own that no exception names, a file or
// include whose area is not in the order, and an exception that matches no include any more.
QStringList orderFaults(
    const std::vector<SourceFile> &files, const QStringList &order, const std::vector<Exception> &allowed);

// The files of one include cycle, the first repeated at the end ("a.h → b.h → a.h"); empty when the
// graph has none. Includes of paths that are not among the files are left out.
QString findCycle(const std::vector<SourceFile> &files);

// The largest set of two or more areas that reach each other through the files' includes, in the
// order's sequence (areas outside the order last, by name), and the includes that tie it: every include
// from one of its areas into another that sits higher in the order ("a.h includes b.h"). Empty when the
// area graph has no cycle; of two knots of one size, the one holding the lowest area.
struct Knot {
    QStringList areas;
    QStringList ties;
};
Knot largestKnot(const std::vector<SourceFile> &files, const QStringList &order);

}  // namespace tandrel::include_graph
