// cardgen <folder>: renders the standard set of synthetic cards with their expected text.
// cardgen --selfcheck <file>: renders the accelerator self-check card as a JPEG.
// cardgen --magic-pack <file> [rows] [sets file]: writes a synthetic Magic card-data pack.
// cardgen --gundam-pack <file> [extra codes]: writes the Gundam fixture pack, grown by invented codes.
// cardgen --art-prints <file>: writes the art-print table of the Gundam fixture pack's printings.
// cardgen --stamps <folder>: writes the stamp template file cut from synthetic marks, with the renders.
// cardgen --case <recipe.json> <folder>: renders a case recipe as its still frames.
// cardgen --game-data <layout> <folder>: writes the card data (pack and price sheet) of a layout's game.
// cardgen --help: the usage.
#include "tools/cardgen/cardgen.h"
#include "tools/cardgen/gundam_pack_gen.h"
#include "tools/cardgen/magic_pack_gen.h"
#include "tools/cardgen/recipe.h"
#include "tools/cardgen/stamp_gen.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <limits>

namespace {

const char kUsage[]
    = "usage: cardgen <folder>                             the standard set of cards with their expected text\n"
      "       cardgen --selfcheck <file>                   the accelerator self-check card (JPEG)\n"
      "       cardgen --magic-pack <file> [rows] [sets]    a synthetic Magic card-data pack\n"
      "       cardgen --magic-index <index> <sets> [rows]  the card index the program ships, with its set list\n"
      "       cardgen --gundam-pack <file> [extra codes]   the Gundam fixture pack\n"
      "       cardgen --art-prints <file>                  the art-print table of the Gundam fixture pack\n"
      "       cardgen --stamps <folder>                    the stamp template file, with the renders\n"
      "       cardgen --case <recipe.json> <folder>        a case recipe's still frames\n"
      "       cardgen --game-data <layout> <folder>        a layout's card data (pack and price sheet)\n"
      "       cardgen --help                               this text\n";

int printUsage(const QStringList &)
{
    std::fputs(kUsage, stdout);
    return 0;
}

// A step that failed: its reason on stderr, exit code 1.
int failed(const QString &error)
{
    std::fprintf(stderr, "cardgen: %s\n", qPrintable(error));
    return 1;
}

int writeSelfCheck(const QStringList &args)
{
    QString error;
    if (!tandrel::cardgen::writeSelfCheckCard(args.at(2), &error)) {
        return failed(error);
    }
    return 0;
}

int writeCase(const QStringList &args)
{
    QString error;
    QFile file(args.at(2));
    const nlohmann::json json = file.open(QIODevice::ReadOnly)
        ? nlohmann::json::parse(file.readAll().toStdString(), nullptr, false)
        : nlohmann::json();
    const auto recipe = tandrel::cardgen::parseRecipe(json, &error);
    if (!recipe || !tandrel::cardgen::writeFrames(*recipe, args.at(3), &error)) {
        std::fprintf(stderr, "cardgen: %s: %s\n", qPrintable(args.at(2)), qPrintable(error));
        return 1;
    }
    std::printf("cardgen: %d frames in %s\n", recipe->frames, qPrintable(args.at(3)));
    return 0;
}

int writeGameData(const QStringList &args)
{
    QString error;
    const tandrel::cardgen::Layout *layout = tandrel::cardgen::layoutFor(args.at(2));
    if (!layout || !layout->writeData) {
        std::fprintf(stderr, "cardgen: no card data for layout %s\n", qPrintable(args.at(2)));
        return 2;
    }
    if (!layout->writeData(args.at(3), &error)) {
        return failed(error);
    }
    std::printf("cardgen: %s card data in %s\n", qPrintable(layout->game), qPrintable(args.at(3)));
    return 0;
}

int writeStamps(const QStringList &args)
{
    QString error;
    if (!tandrel::cardgen::writeStampFixtures(args.at(2), &error)) {
        return failed(error);
    }
    std::printf("cardgen: stamp templates and renders in %s\n", qPrintable(args.at(2)));
    return 0;
}

int writeMagicPackFile(const QStringList &args)
{
    QString error;
    tandrel::cardgen::MagicPackSpec spec;
    bool ok = true;
    if (args.size() >= 4) {
        spec.rows = args.at(3).toInt(&ok);
    }
    if (!ok || spec.rows < 1 || args.size() > 5) {
        std::fprintf(stderr, "usage: cardgen --magic-pack <file> [rows] [sets file]\n");
        return 2;
    }
    if (!tandrel::cardgen::writeMagicPack(args.at(2), spec, args.size() == 5 ? args.at(4) : QString(), &error)) {
        return failed(error);
    }
    std::printf("cardgen: a Magic pack of %d rows in %s\n", spec.rows, qPrintable(args.at(2)));
    return 0;
}

// The index the program ships: the bare rows object and its set list.
int writeMagicIndex(const QStringList &args)
{
    QString error;
    tandrel::cardgen::MagicPackSpec spec;
    spec.wrapped = false;
    bool ok = true;
    if (args.size() >= 5) {
        spec.rows = args.at(4).toInt(&ok);
    }
    if (!ok || spec.rows < 1 || args.size() > 5) {
        std::fprintf(stderr, "usage: cardgen --magic-index <index file> <sets file> [rows]\n");
        return 2;
    }
    if (!tandrel::cardgen::writeMagicPack(args.at(2), spec, args.at(3), &error)) {
        return failed(error);
    }
    std::printf("cardgen: a Magic index of %d rows in %s\n", spec.rows, qPrintable(args.at(2)));
    return 0;
}

int writeGundamPackFile(const QStringList &args)
{
    QString error;
    int extra = 0;
    bool ok = true;
    if (args.size() >= 4) {
        extra = args.at(3).toInt(&ok);
    }
    if (!ok || extra < 0 || args.size() > 4) {
        std::fprintf(stderr, "usage: cardgen --gundam-pack <file> [extra codes]\n");
        return 2;
    }
    if (!tandrel::cardgen::writeGundamPack(args.at(2), extra, &error)) {
        return failed(error);
    }
    std::printf("cardgen: a Gundam pack with %d invented codes in %s\n", extra, qPrintable(args.at(2)));
    return 0;
}

int writeArtPrints(const QStringList &args)
{
    QString error;
    if (!tandrel::cardgen::writeGundamArtTable(args.at(2), &error)) {
        return failed(error);
    }
    std::printf("cardgen: the Gundam art-print table in %s\n", qPrintable(args.at(2)));
    return 0;
}

int writeStandardSet(const QStringList &args)
{
    QString error;
    const auto cards = tandrel::cardgen::standardSet();
    if (!tandrel::cardgen::writeSet(args.at(1), cards, &error)) {
        return failed(error);
    }
    std::printf("cardgen: %d cards in %s\n", static_cast<int>(cards.size()), qPrintable(args.at(1)));
    return 0;
}

// An option and the argument counts (the program's name included) it takes.
struct Command {
    const char *option;
    qsizetype least;
    qsizetype most;
    int (*run)(const QStringList &args);
};

constexpr qsizetype kAny = std::numeric_limits<qsizetype>::max();

constexpr Command kCommands[] = {
    {"--help", 2, 2, printUsage},
    {"-h", 2, 2, printUsage},
    {"--selfcheck", 3, 3, writeSelfCheck},
    {"--case", 4, 4, writeCase},
    {"--game-data", 4, 4, writeGameData},
    {"--stamps", 3, 3, writeStamps},
    {"--magic-pack", 3, kAny, writeMagicPackFile},
    {"--magic-index", 4, kAny, writeMagicIndex},
    {"--gundam-pack", 3, kAny, writeGundamPackFile},
    {"--art-prints", 3, 3, writeArtPrints},
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    for (const Command &command : kCommands) {
        if (args.size() >= command.least && args.size() <= command.most
            && args.at(1) == QLatin1String(command.option)) {
            return command.run(args);
        }
    }
    // A first argument that looks like an option and is none of the above is a mistake, never a folder
    // to fill.
    if (args.size() != 2 || args.at(1).startsWith(u'-')) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    return writeStandardSet(args);
}
