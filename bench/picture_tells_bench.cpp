// Printing tells from pixels: signing a 672 x 936 card picture, and the guide-area search for the
// nearest printing against 2, 8 and 16 candidate pictures.
#include "app/readers/stamp/stamp_fixture.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/readers/vision/variant_vision.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace {

using namespace tandrel;

// A card-like picture: a light frame with coloured blocks placed by the seed.
QImage cardPicture(quint32 seed, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(230, 225, 210));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    QRandomGenerator random(seed);
    for (int k = 0; k < 12; ++k) {
        const int bw = w / 8 + random.bounded(w / 3);
        const int bh = h / 8 + random.bounded(h / 3);
        // One draw a statement, last argument first: the same picture under every compiler.
        const int value = 40 + random.bounded(200);
        p.setBrush(QColor::fromHsv(random.bounded(360), 200, value));
        const int top = random.bounded(h - bh);
        p.drawRect(random.bounded(w - bw), top, bw, bh);
    }
    return image;
}

void BM_SignatureOf(benchmark::State &state)
{
    const QImage card = cardPicture(1, 672, 936);
    for (auto _ : state)
        benchmark::DoNotOptimize(variant_vision::signatureOf(card));
}
BENCHMARK(BM_SignatureOf)->Unit(benchmark::kMicrosecond);

// The guide area of a 720p frame (its central 540 x 720), the card at 60 % of its height.
void BM_BestVariantInGuide(benchmark::State &state)
{
    QImage guide(540, 720, QImage::Format_RGB32);
    guide.fill(QColor(30, 30, 30));
    QPainter(&guide).drawImage(115, 144, cardPicture(3, 309, 432));
    QList<std::optional<VariantSig>> candidates;
    for (int i = 0; i < state.range(0); ++i)
        candidates.append(variant_vision::signatureOf(cardPicture(static_cast<quint32>(i + 2), 672, 936)));
    for (auto _ : state)
        benchmark::DoNotOptimize(variant_vision::bestVariantInGuide(guide, candidates));
}
BENCHMARK(BM_BestVariantInGuide)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

using namespace tandrel::stamp_fixture;
using namespace Qt::Literals::StringLiterals;

// Six list looks, one promo and two prerelease templates, as a full template file holds them.
StampData stampTemplates()
{
    std::vector<MarkSpec> marks;
    int seed = 1;
    for (const char *family : {"2015", "2003", "1997"}) {
        for (const char *look : {"mb", "list"}) {
            marks.push_back(markSpec(QString::fromLatin1(family) + u'-' + QString::fromLatin1(look), u"list"_s,
                QString::fromLatin1(family), QString::fromLatin1(look), drawMark(40, 30, seed++), 30, 860));
        }
    }
    marks.push_back(markSpec(u"promo"_s, u"promo"_s, u"-"_s, u"star"_s, drawMark(24, 24, 11), 300, 520));
    marks.push_back(
        markSpec(u"abc"_s, u"prerelease"_s, u"-"_s, u"date"_s, drawMark(30, 16, 12), 500, 300, 6, 6, u"abc"_s));
    marks.push_back(
        markSpec(u"xyz"_s, u"prerelease"_s, u"-"_s, u"date"_s, drawMark(30, 16, 13), 520, 330, 6, 6, u"xyz"_s));
    return *StampData::fromJson(fileJson(marks));
}

// stampMatchFrame over a luma frame of the given height (16:9), the card nine tenths of it high, with
// list, promo and prerelease twins among the candidates.
void BM_StampMatchFrame(benchmark::State &state)
{
    const int h = int(state.range(0));
    const int w = h * 16 / 9;
    const FrameRect card {0.3, 0.05, 0.9 * h * 672.0 / 936.0 / w, 0.9};
    Grey picture = textureCard();
    paste(picture, drawMark(40, 30, 1), 27, 864);
    PictureStampSource source(renderFrame(picture, w, h, card), card);
    const StampData data = stampTemplates();
    const std::vector<StampCandidate> rows = {
        {u"Bear"_s, u"plst"_s, u"ABC-5"_s, u"list"_s},
        {u"Bear"_s, u"abc"_s, u"5"_s, std::nullopt},
        {u"Bear"_s, u"abc"_s, u"5s"_s, u"promo"_s},
        {u"Bear"_s, u"abc"_s, u"5p"_s, u"prerelease"_s},
        {u"Bear"_s, u"xyz"_s, u"5p"_s, u"prerelease"_s},
    };
    const QStringList kinds = {u"list"_s, u"promo"_s, u"prerelease"_s};
    for (auto _ : state) {
        source.cuts.clear();
        auto results = stamp_match::stampMatchFrame(data, rows, kinds, source);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_StampMatchFrame)->ArgName("luma")->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
