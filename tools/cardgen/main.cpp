// cardgen <folder>: renders the standard set of synthetic cards with their expected text.
// cardgen --selfcheck <file>: renders the accelerator self-check card as a JPEG.
#include "tools/cardgen/cardgen.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--selfcheck")) {
        QString error;
        if (!tandrel::cardgen::writeSelfCheckCard(args.at(2), &error)) {
            std::fprintf(stderr, "cardgen: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: cardgen <folder> | cardgen --selfcheck <file>\n");
        return 2;
    }
    QString error;
    const auto cards = tandrel::cardgen::standardSet();
    if (!tandrel::cardgen::writeSet(args.at(1), cards, &error)) {
        std::fprintf(stderr, "cardgen: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("cardgen: %d cards in %s\n", static_cast<int>(cards.size()), qPrintable(args.at(1)));
    return 0;
}
