// Reads rendered cards with the shipped models and checks the code and name lines.
#include "app/recognition/paddle/paddle_eyes.h"

#include "app/recognition/core/ocr_text.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// One card's ground truth, read from the generator's JSON. `id` also names the PNG beside it, and
// a card with `cjkName` set is printed but kept out of the name counts.
struct Expected {
    QString id;
    QString name;
    QString code;
    bool cjkName = false;
};

// The read's lines, with blocks that share a row joined by one space (the detector may split a line).
QStringList rowsOf(const RecognizedText &read)
{
    // The result mixes joined rows with the single blocks they came from, so a lookup finds a line
    // whether or not the detector split it. The pointers refer into `read`, which has to outlive
    // them.
    QStringList rows;
    std::vector<const TextBlock *> blocks;
    for (const auto &b : read.blocks) {
        blocks.push_back(&b);
    }
    std::size_t i = 0;
    while (i < blocks.size()) {
        QString row = blocks[i]->text.trimmed();
        // Each later block is measured against the first block of the row, not against the row as
        // it grows. With a first block from 10 to 50 the centre is 30 and the limit 20: a block
        // centred at 45 joins, one centred at 50 starts a new row. Only neighbours in block order
        // are compared.
        const double centre = (blocks[i]->rect.top + blocks[i]->rect.bottom) / 2;
        const double h = blocks[i]->rect.bottom - blocks[i]->rect.top;
        std::size_t j = i + 1;
        while (j < blocks.size() && std::abs((blocks[j]->rect.top + blocks[j]->rect.bottom) / 2 - centre) < h / 2) {
            row += u' ' + blocks[j]->text.trimmed();
            ++j;
        }
        rows.append(row);
        // The blocks follow their joined row one by one, so a row of a single block appears twice.
        // That does not inflate the counts, which rise at most once per card.
        for (std::size_t k = i; k < j; ++k) {
            rows.append(blocks[k]->text.trimmed());
        }
        i = j;
    }
    return rows;
}

// Has to be applied to both sides of a comparison: "AB 1•2" and "AB1·2" both become "AB1·2".
QString fold(QString text)
{
    text.remove(u' ');
    text.replace(u'•', u'·');
    return text;
}

class ReaderEndToEnd : public ::testing::Test {
protected:
    // Renders the cards once for the whole suite, since running the generator for every test would
    // repeat the same work.
    static void SetUpTestSuite()
    {
        dir = new test::TempDir();
        QProcess gen;
        gen.start(QStringLiteral(TANDREL_CARDGEN), {dir->path()});
        // The wait is also false when the program could not start, so it is checked before the
        // exit code, which means something only after a finished run.
        ASSERT_TRUE(gen.waitForFinished(120'000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static std::vector<Expected> cards()
    {
        std::vector<Expected> out;
        QDir d(dir->path());
        // Sorting by name keeps the order of cards, and so of the printed misses, the same from
        // run to run.
        for (const QString &f : d.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
            const auto j = nlohmann::json::parse(test::readAll(d.filePath(f)).toStdString());
            out.push_back(Expected {QString::fromStdString(j["id"].get<std::string>()),
                QString::fromStdString(j["name"].get<std::string>()),
                QString::fromStdString(j["code"].get<std::string>()), j["cjkName"].get<bool>()});
        }
        return out;
    }

    // Static because the suite set-up fills it before a fixture object exists, and a new fixture
    // object is made for every test.
    static test::TempDir *dir;
};

test::TempDir *ReaderEndToEnd::dir = nullptr;

TEST_F(ReaderEndToEnd, ReadsCodeAndNameLinesOfRenderedCards)
{
    // One reader serves all cards, so the models are loaded by the first read and kept until the
    // close below.
    auto eyes = ocr_eyes::makeLatinEyes(test::assetLoader());
    int codes = 0, codesExact = 0, codesFolded = 0, names = 0, namesExact = 0;
    QStringList misses;
    for (const Expected &card : cards()) {
        const auto gray = paddle_eyes::decodeGray(test::readAll(dir->path() + u'/' + card.id + u".png"_s));
        ASSERT_TRUE(gray.has_value()) << card.id.toStdString();
        const auto read = test::run(eyes->processImage(test::inputOf(*gray)));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        const QStringList rows = rowsOf(*read.value);
        ++codes;
        if (rows.contains(card.code)) {
            ++codesExact;
        } else {
            misses.append(card.id + u" code: "_s + rows.join(u" | "_s));
        }
        // The recogniser often drops the space between tight tokens and reads the bullet as a middle dot;
        // the code parsers take both forms.
        const QString folded = fold(card.code);
        // Counts exact reads as well, since equal texts fold to equal texts; this number is
        // therefore never below `codesExact`.
        codesFolded
            += std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return fold(r) == folded; }) ? 1 : 0;
        if (card.cjkName) {
            std::printf("cjk %s: %s\n", qPrintable(card.name), qPrintable(rows.join(u" | "_s)));
        }
        if (!card.cjkName) {
            ++names;
            // A name read exactly must also be read confidently: the scan engine trusts the confidences.
            bool exact = false;
            // Names are looked up in the blocks, not in the joined rows, because the confidences
            // belong to a block's line. A name split over two blocks is therefore a miss.
            for (const auto &b : read.value->blocks) {
                if (b.text.trimmed() == card.name) {
                    exact = true;
                    EXPECT_GT(b.lines.front().confidence, 0.8) << card.id.toStdString();
                    // A missing lowest confidence counts as 0 and fails the check.
                    EXPECT_GT(b.lines.front().minConfidence.value_or(0), 0.3) << card.id.toStdString();
                }
            }
            namesExact += exact ? 1 : 0;
            if (!exact) {
                misses.append(card.id + u" name: "_s + rows.join(u" | "_s));
            }
        }
    }
    test::run(eyes->close());
    for (const QString &m : misses) {
        std::printf("miss %s\n", qPrintable(m));
    }
    const double share = static_cast<double>(codesExact + namesExact) / (codes + names);
    std::printf("exact lines: codes %d/%d, names %d/%d, share %.1f %%; codes without spaces %d/%d\n", codesExact, codes,
        namesExact, names, share * 100, codesFolded, codes);
    // Whole-number form of "at least 90 %": with 20 codes, 18 give 180 >= 180 and pass, 17 give
    // 170 and fail. Exact codes need only 60 %, because a dropped space already spoils them.
    EXPECT_GE(codesFolded * 10, codes * 9);
    EXPECT_GE(codesExact * 10, codes * 6);
    EXPECT_GE(namesExact * 10, names * 9);
}

// The check picture that ships among the assets is the card the card generator renders for the self-check.
TEST(SelfCheckPicture, ShippedAssetIsTheGeneratedCard)
{
    test::TempDir out;
    QProcess gen;
    gen.start(QStringLiteral(TANDREL_CARDGEN), {u"--selfcheck"_s, out.file(u"selfcheck_card.jpg"_s)});
    ASSERT_TRUE(gen.waitForFinished(60'000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    QString error;
    const auto shipped = paddle_eyes::decodeGray(test::assetLoader()(u"assets/ocr/selfcheck_card.jpg"_s, &error));
    const auto fresh = paddle_eyes::decodeGray(test::readAll(out.file(u"selfcheck_card.jpg"_s)));
    ASSERT_TRUE(shipped.has_value()) << error.toStdString();
    ASSERT_TRUE(fresh.has_value());
    // Equal sizes are a precondition of the loop below, which indexes both pictures by the length
    // of the first.
    ASSERT_EQ(shipped->width, fresh->width);
    ASSERT_EQ(shipped->height, fresh->height);
    // JPEG coders of other versions may differ by a level here and there, never in the picture.
    double sum = 0;
    const auto a = shipped->bytes();
    const auto b = fresh->bytes();
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    // The limit is on the mean difference per pixel: a quarter of the pixels off by 3 levels gives
    // 0.75 and passes.
    EXPECT_LT(sum / static_cast<double>(a.size()), 1.0);
}

}  // namespace
}  // namespace tandrel
