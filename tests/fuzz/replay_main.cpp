// Replays corpus inputs through the harnesses without libFuzzer: replay <harness> <file or folder>...
// Every file of a folder is run, in name order; a crash or sanitizer report fails the run.
#include "tests/fuzz/fuzz_target.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace tandrel::fuzz {
// Looks up the harness named by the first argument, sets the process up once and feeds it each
// remaining path's files in turn. Exit code 2 means bad usage or an unknown harness, 1 an input
// that is missing or unreadable, 0 that all inputs ran.
TargetFn targetNamed(const std::string &name);
std::string targetNames();
}  // namespace tandrel::fuzz

namespace {

QStringList inputsUnder(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        // A path that is no folder is returned unchecked; if it does not exist, opening it in main
        // reports the failure.
        return {path};
    }
    QStringList files;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // Directory iteration has no guaranteed order; sorting makes runs repeatable.
    files.sort();
    return files;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel::fuzz;
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: %s <harness> <file or folder>...\nharnesses: %s\n", argv[0], targetNames().c_str());
        return 2;
    }
    const TargetFn fn = targetNamed(argv[1]);
    if (fn == nullptr) {
        std::fprintf(stderr, "no harness \"%s\"; harnesses: %s\n", argv[1], targetNames().c_str());
        return 2;
    }
    // Without libFuzzer the harness macro only registers the function, so the set-up has to happen
    // here before the first call.
    setUpProcess();
    int runs = 0;
    for (int i = 2; i < argc; ++i) {
        const QStringList files = inputsUnder(QString::fromLocal8Bit(argv[i]));
        // An empty folder fails the run instead of passing with nothing replayed.
        if (files.isEmpty()) {
            std::fprintf(stderr, "%s: no inputs\n", argv[i]);
            return 1;
        }
        for (const QString &file : files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "%s: cannot read\n", qPrintable(file));
                return 1;
            }
            const QByteArray bytes = in.readAll();
            fn(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
            ++runs;
        }
    }
    std::printf("%s: %d inputs replayed\n", argv[1], runs);
    return 0;
}
