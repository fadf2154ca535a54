// A rendered Gundam card whose code cannot be read is found by its effect text alone: the shipped
// models read the effect box of the kept frame and the verifier matches it against the fixture pack.
#include "app/readers/gundam/gundam_passes.h"

#include "app/packs/build/pack_clues.h"
#include "app/recognition/paddle/reader_test_support.h"
#include "app/scan_core/pack/gundam_host.h"
#include "app/scan_core/worker/scan_core.h"
#include "tests/support/test_support.h"
#include "tools/cardgen/cardgen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// The test prints this text on the card and expects the fixture pack to lead from it to GD01-003.
const QString kSazabi = u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s;

// The rendered card, its rules box printed over with `effect`, placed on a 720 x 1280 grey frame so
// that it fills the aim's card rectangle.
ScanFrame frameOfCard(const QString &effect)
{
    cardgen::CardSpec spec;
    spec.id = u"gd-effect"_s;
    spec.game = u"gundam"_s;
    spec.name = u"Sazabi"_s;
    // With code and artist left blank, the render gives the reader no code to find the card by.
    spec.code = QString();
    spec.artist = QString();
    const QImage rendered = cardgen::renderCard(spec);
    const int w = spec.width;
    // A standard card measures 63 x 88 mm, so the height follows from the width: 630 pixels wide
    // gives 880 high.
    const int h = int(std::lround(w * 88.0 / 63.0));
    const int margin = int(w * 0.12);
    // Cuts the card out of the larger render by skipping the margin at the left and top; w and h
    // then leave out what lies beyond the card at the right and bottom.
    QImage card = rendered.copy(margin, margin, w, h);
    {
        QPainter p(&card);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The box runs from 62% to 92% of the card height, 30 pixels in from each side. It is
        // filled before drawing so that the generator's own print does not show through the effect
        // text.
        const QRectF box(30, 0.62 * h, w - 60, 0.3 * h);
        p.fillRect(box, QColor(245, 242, 232));
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(20);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, effect);
    }
    constexpr int kW = 720;
    constexpr int kH = 1280;
    QImage frame(kW, kH, QImage::Format_Grayscale8);
    frame.fill(QColor(70, 72, 78));
    {
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // On the 720 x 1280 frame this is about 641 x 896 at (39, 192). 641.5 / 896 equals 63 /
        // 88, so the card is scaled without distortion.
        const QRectF target(kW * 3.0 / 55.0, kH * 0.15, kW * 49.0 / 55.0, kH * 0.7);
        p.drawImage(target, card.convertToFormat(QImage::Format_Grayscale8));
    }
    QByteArray luma(kW * kH, 0);
    // QImage may pad its lines, while the plane below declares a stride of exactly kW, so rows are
    // copied one at a time.
    for (int y = 0; y < kH; ++y)
        std::memcpy(luma.data() + qsizetype(y) * kW, frame.constScanLine(y), size_t(kW));
    return ScanFrame {kW, kH, ScanFrameFormat::nv21, {ScanPlane {luma, kW, 1, std::nullopt}}};
}

TEST(GundamEffectPassEndToEnd, TheShippedModelsReadTheEffectTextAndTheVerifierNamesTheCode)
{
    ScanCore::Options options;
    options.eyes = ocr_eyes::makeLatinEyes(test::assetLoader());
    ScanCore core(options);
    core.context.game = u"gundam"_s;
    // The pass reads the kept frame, so setting it directly stands in for playing camera frames
    // through the core.
    core.kept.frame = frameOfCard(kSazabi);
    QStringList lines;
    core.log = [&lines](const QString &line) { lines.append(line); };

    QFile file(QStringLiteral(TANDREL_FIXTURES "/packs/gundam.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString());
    // The sources to replace belong to the concrete host, not its interface, hence the cast; it
    // gives null if the core uses another host type.
    auto host = std::dynamic_pointer_cast<ScanGundamHost>(core.gundam().host());
    ASSERT_TRUE(host);
    auto map = std::shared_ptr<const JsonMap>(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(pack["cards"])));
    const PackClues clues = PackClues::parse(pack);
    // These must be set before the pass runs. The lambdas capture by value, so they hold the map
    // and clues themselves, and both come from the same fixture pack.
    host->pack = [map] { return map; };
    host->clues = [clues] { return clues; };
    host->disabledLanes = [] { return QSet<QString>(); };

    const std::optional<GundamPassResult> result = test::run(core.gundam().gundamEffectPass());
    ASSERT_TRUE(result && result->first) << core.context.trace.toStdString() << "\n" << lines.join(u'\n').toStdString();
    EXPECT_EQ(result->first->id(), u"pick:spv:gdtxt:GD01-003"_s) << core.context.trace.toStdString();
    EXPECT_EQ(result->first->set(), u"GD01-003"_s);
    // The reader is closed while the core that holds it still exists.
    test::run(core.eyes().close());
}

}  // namespace
}  // namespace tandrel
