// Printing tells from pixels: signing a 672 x 936 card picture, and the guide-area search for the
// nearest printing against 2, 8 and 16 candidate pictures.
#include "app/readers/variant_vision.h"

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
        p.setBrush(QColor::fromHsv(random.bounded(360), 200, 40 + random.bounded(200)));
        p.drawRect(random.bounded(w - bw), random.bounded(h - bh), bw, bh);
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

}  // namespace

BENCHMARK_MAIN();
