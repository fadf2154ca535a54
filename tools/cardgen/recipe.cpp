// Rendering of case recipes.
#include "tools/cardgen/recipe.h"

#include <QDir>
#include <QPainter>

#include <cmath>
#include <random>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

// Gives an empty QString both when the key is absent and when its value is not a string, so
// callers test isEmpty() and need no separate error path for a wrong type.
QString text(const nlohmann::json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// T comes from the fallback, so the literal at the call picks the conversion: with 480 the value
// is read as an int and 480.9 in the JSON becomes 480, with 0.0 it stays a double. A missing or
// non-numeric value quietly gives the fallback.
template <typename T> T num(const nlohmann::json &j, const char *key, T fallback)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<T>() : fallback;
}

QImage renderFaceOf(const Recipe &r, const Layout &layout)
{
    const int w = r.width;
    // The card has the 63:88 shape of a trading card: a width of 480 gives 670.48, rounded to 670.
    const int h = static_cast<int>(std::lround(w * 88.0 / 63.0));
    QImage card(w, h, QImage::Format_RGB32);
    card.fill(Qt::white);
    CardFields fields = r.card;
    // Only the local copy of the fields gets the swapped glyphs. The recipe keeps the true code,
    // so both can still be compared.
    fields.code = printedCode(r);
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    layout.paint(p, w, h, fields, r.seed);
    if (r.glare > 0) {
        // A bright band across the card at 30 degrees, fading at its edges.
        const double cx = w * r.glareAt;
        // Half the length of the gradient in x. With w 480 and glareAt 0.5 the centre is 240 and
        // this is 76.8, so the gradient runs from x 163.2 to 316.8. Both end stops have alpha 0,
        // and a gradient pads with its end colours, so the rest of the card keeps its print
        // although the rectangle covers all of it.
        const double band = w * 0.16;
        QLinearGradient g(QPointF(cx - band, 0), QPointF(cx + band, band * 0.6));
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, QColor(255, 255, 255, static_cast<int>(255 * std::clamp(r.glare, 0.0, 1.0))));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(QRectF(0, 0, w, h));
    }
    return card;
}

// Averages along the rows first and then down the columns of that result, which equals a square
// box but reads 2 * (2r + 1) pixels for each one instead of (2r + 1) squared. It works in place
// and needs an image of one byte per pixel.
void boxBlur(QImage &grey, int radius)
{
    if (radius <= 0)
        return;
    const int w = grey.width(), h = grey.height();
    // Holds the unblurred row or column while it is overwritten; without the copy, pixels already
    // averaged would leak into their neighbours' sums. Sized for the longer side, it serves both
    // passes.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        const int outer = rows ? h : w, inner = rows ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar & { return rows ? grey.scanLine(o)[i] : grey.scanLine(i)[o]; };
            for (int i = 0; i < inner; ++i)
                line[static_cast<std::size_t>(i)] = at(i);
            for (int i = 0; i < inner; ++i) {
                int sum = 0, n = 0;
                // The window shrinks at the borders and n counts what it really holds: at i = 0
                // with radius 2 it takes 3 pixels, not 5. Dividing by the full width would darken
                // the edges.
                for (int k = std::max(0, i - radius); k <= std::min(inner - 1, i + radius); ++k, ++n)
                    sum += line[static_cast<std::size_t>(k)];
                at(i) = static_cast<uchar>(sum / n);
            }
        }
    }
}

}  // namespace

// A failure is written through `error` without a test, so the pointer must be valid.
std::optional<Recipe> parseRecipe(const nlohmann::json &json, QString *error)
{
    if (!json.is_object()) {
        *error = u"recipe is not a JSON object"_s;
        return std::nullopt;
    }
    Recipe r;
    r.fill = text(json, "fill");
    r.layout = text(json, "layout");
    // renderFrame dereferences layoutFor() unchecked, so an unknown layout has to stop here. A
    // fill recipe draws no card and may leave the layout out.
    if (r.fill.isEmpty() && !layoutFor(r.layout)) {
        *error = u"unknown layout \""_s + r.layout + u'"';
        return std::nullopt;
    }
    const nlohmann::json card = json.value("card", nlohmann::json::object());
    r.card.name = text(card, "name");
    r.card.code = text(card, "code");
    r.card.mark = text(card, "mark");
    r.card.credit = text(card, "credit");
    r.card.year = text(card, "year");
    r.card.cjk = card.value("cjk", false);
    r.width = num(json, "width", 480);
    r.slant = num(json, "slant", 0.0);
    r.blur = num(json, "blur", 0.0);
    r.noise = num(json, "noise", 0.0);
    r.glare = num(json, "glare", 0.0);
    r.glareAt = num(json, "glareAt", 0.5);
    r.lookalike = text(json, "lookalike");
    r.rotate = num(json, "rotate", 0);
    // The counts of cards and frames are pulled into range (0 becomes 1, 9 cards become 4), while
    // bad sizes are refused below.
    r.cards = std::clamp(num(json, "cards", 1), 1, 4);
    // The frame size defaults to 640 x 480 only here. A Recipe built in code starts at 0 x 0 and
    // must set its own size before it uses `fill`.
    r.frameWidth = num(json, "frameWidth", 640);
    r.frameHeight = num(json, "frameHeight", 480);
    r.seed = num(json, "seed", 1u);
    r.frames = std::clamp(num(json, "frames", 4), 1, 60);
    // An odd look-alike length would leave a last glyph with nothing to turn into.
    if (r.width < 64 || r.width > 2000 || r.frameWidth < 1 || r.frameHeight < 1 || r.lookalike.size() % 2) {
        *error = u"recipe values out of range"_s;
        return std::nullopt;
    }
    return r;
}

// The pairs run in order, each on the result of the one before: "0OOQ" turns 0 into O and then
// every O, the new ones too, into Q.
QString printedCode(const Recipe &recipe)
{
    QString code = recipe.card.code;
    for (qsizetype i = 0; i + 1 < recipe.lookalike.size(); i += 2)
        code.replace(recipe.lookalike.at(i), recipe.lookalike.at(i + 1));
    return code;
}

// The same recipe and index give the same pixels, as the noise is seeded from those two alone.
// Without a fill, the layout must be a registered one.
QImage renderFrame(const Recipe &r, int index)
{
    // A bare frame leaves before blur and noise, so its frames are all identical. Any fill text
    // other than "white" comes out black.
    if (!r.fill.isEmpty()) {
        QImage bare(r.frameWidth, r.frameHeight, QImage::Format_Grayscale8);
        bare.fill(r.fill == u"white"_s ? Qt::white : Qt::black);
        return bare;
    }
    const QImage card = renderFaceOf(r, *layoutFor(r.layout));
    const int w = card.width(), h = card.height();
    const int margin = static_cast<int>(w * 0.12);
    // One margin before each card and one after the last: two cards of 480 with a margin of 57
    // make 2 * 537 + 57 = 1131 pixels.
    QImage out(r.cards * (w + margin) + margin, h + 2 * margin, QImage::Format_RGB32);
    out.fill(QColor(70, 72, 78));
    {
        // The inner block ends the painter before `out` is replaced and converted below.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        for (int c = 0; c < r.cards; ++c) {
            p.save();
            // Moves the origin to the middle of card c, so that each card slants about its own
            // centre and not about the frame's corner.
            p.translate(margin + c * (w + margin) + w / 2.0, out.height() / 2.0);
            p.rotate(r.slant);
            p.drawImage(QPointF(-w / 2.0, -h / 2.0), card);
            p.restore();
        }
    }
    if (r.rotate % 360)
        out = out.transformed(QTransform().rotate(r.rotate % 360));
    QImage grey = out.convertToFormat(QImage::Format_Grayscale8);
    // Blur has to come before the noise, or it would smooth the grain away.
    boxBlur(grey, static_cast<int>(std::lround(r.blur)));
    // A little sensor noise on every frame, so the frames of a still card are not byte for byte equal.
    const double sigma = std::max(r.noise, 1.0);
    // The index shifts the seed, giving each frame its own noise: with seed 1, frame 0 starts from
    // 7936 and frame 1 from 112665. The arithmetic is unsigned, so large seeds wrap without harm.
    std::mt19937 rng(r.seed * 7919u + 17u + static_cast<unsigned>(index) * 104729u);
    std::normal_distribution<double> n(0.0, sigma);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *line = grey.scanLine(y);
        // Clamped before the cast, since 258 would otherwise wrap to a near-black 2.
        for (int x = 0; x < grey.width(); ++x)
            line[x] = static_cast<uchar>(std::clamp(std::lround(line[x] + n(rng)), 0L, 255L));
    }
    return grey;
}

// Stops at the first failure and leaves the frames already written in the folder.
bool writeFrames(const Recipe &recipe, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = u"cannot make "_s + folder;
        return false;
    }
    // The frames are noisy camera pictures that a test reads back once: zlib's fastest level (Qt's PNG
    // quality 80 to 89) writes them about four times faster than the default for a tenth more bytes,
    // and the pixels read back are the same.
    constexpr int fastPng = 89;
    for (int i = 0; i < recipe.frames; ++i) {
        const QString file = folder + u"/frame_%1.png"_s.arg(i, 2, 10, QChar(u'0'));
        if (!renderFrame(recipe, i).save(file, "PNG", fastPng)) {
            *error = u"cannot write "_s + file;
            return false;
        }
    }
    return true;
}

}  // namespace tandrel::cardgen
