// Rendering of synthetic cards with QPainter and the system's DejaVu and Noto CJK fonts.
#include "tools/cardgen/cardgen.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

// Draws synthetic cards with known text and writes them out beside the lines a reader should find
// on them. renderFace paints the level colour card, and renderCard calls it, lays the result on a
// desk, turns it, greys it and adds noise. standardSet crosses the table of games with a few size,
// slant and noise variants, and writeSet renders each spec it is given and saves the picture with
// its JSON. The random shapes and the noise both draw from the spec's own seed.
struct GameForm {
    QString game;
    QString name;
    QString code;
    QString artist;
    QColor frame;
};

// Row order matters: the first row lends its frame colour to a game that is not listed, and
// standardSet numbers its seeds in this order, so a row put in the middle changes the shapes and
// noise of the cards after it.
const std::vector<GameForm> &games()
{
    static const std::vector<GameForm> forms {
        {u"onepiece"_s, u"Monkey D. Luffy"_s, u"OP01-001"_s, u"Eiichiro Oda"_s, QColor(180, 40, 40)},
        {u"pokemon"_s, u"Pikachu ex"_s, u"SV2a 165/165"_s, u"Illus. Atsuko Nishida"_s, QColor(230, 190, 40)},
        {u"mtg"_s, u"Lightning Bolt"_s, u"0123 R MKM • EN"_s, u"Christopher Moeller"_s, QColor(60, 60, 70)},
        {u"yugioh"_s, u"Dark Magician"_s, u"LOB-EN005"_s, u"Kazuki Takahashi"_s, QColor(150, 90, 40)},
        {u"lorcana"_s, u"Mickey Mouse"_s, u"12/204 EN 1"_s, u"Grace Tran"_s, QColor(70, 60, 140)},
        {u"gundam"_s, u"Gundam Aerial"_s, u"GD01-012"_s, u"Sunrise Studio"_s, QColor(40, 90, 160)},
        {u"fab"_s, u"Dorinthea Ironsong"_s, u"WTR113"_s, u"Livia Prima"_s, QColor(120, 30, 30)},
        {u"dbzmasters"_s, u"Son Goku"_s, u"BT1-031"_s, u"Akira Toriyama"_s, QColor(220, 120, 30)},
        {u"fusionworld"_s, u"Vegeta"_s, u"FB01-024"_s, u"Toei Animation"_s, QColor(30, 120, 90)},
        {u"riftbound"_s, u"Jinx Rebel"_s, u"OGN-202/298"_s, u"Kudos Productions"_s, QColor(90, 40, 120)},
    };
    return forms;
}

// Qt refuses a pixel size of zero or less, so tiny cards stop at 6: at width 180 the artist line
// asks for 15 * 0.375, cut to 5, and gets 6.
QFont fontOf(const QString &family, int pixels, bool bold)
{
    QFont f(family);
    f.setPixelSize(std::max(6, pixels));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

}  // namespace

QImage renderFace(const CardSpec &spec)
{
    const int w = spec.width;
    // The height is rounded to the nearest pixel: 480 gives 670 and 360 gives 503.
    const int h = static_cast<int>(std::lround(w * 88.0 / 63.0));
    QImage card(w, h, QImage::Format_RGB32);
    card.fill(QColor(245, 242, 232));
    // Only the frame colour of the matched form is used below; the printed lines come from the
    // spec, so a caller may pair a game with different text.
    const auto form = [&] {
        for (const auto &g : games()) {
            if (g.game == spec.game) {
                return g;
            }
        }
        return games().front();
    }();
    {
        // The inner scope ends the painter before the image is returned.
        QPainter p(&card);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Measures below are written for a card 480 wide and scaled by u: at width 360, u is 0.75
        // and the 14-unit frame becomes 10.5 pixels.
        const double u = w / 480.0;
        p.setPen(QPen(form.frame, 14 * u));
        // A pen is centred on the line it draws, so an inset of half its width puts the frame's
        // outer edge exactly on the picture's edge.
        p.drawRect(QRectF(7 * u, 7 * u, w - 14 * u, h - 14 * u));
        // Name plate.
        const QRectF plate(24 * u, 24 * u, w - 48 * u, 52 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(252, 250, 244));
        p.drawRoundedRect(plate, 8 * u, 8 * u);
        p.setPen(QColor(20, 20, 20));
        // The font follows the spec's flag, not the characters of the name, so a CJK name needs
        // cjkName set.
        p.setFont(fontOf(spec.cjkName ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, static_cast<int>(30 * u), true));
        p.drawText(plate.adjusted(14 * u, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, spec.name);
        // Art box: a gradient and a few shapes, busy enough to tempt the detector.
        const QRectF art(24 * u, 90 * u, w - 48 * u, h * 0.48);
        QLinearGradient grad(art.topLeft(), art.bottomRight());
        grad.setColorAt(0, form.frame.lighter(160));
        grad.setColorAt(1, form.frame.darker(130));
        p.setBrush(grad);
        p.setPen(Qt::NoPen);
        p.drawRect(art);
        std::mt19937 shapes(spec.seed);
        for (int i = 0; i < 6; ++i) {
            std::uniform_real_distribution<double> fx(art.left(), art.right());
            std::uniform_real_distribution<double> fy(art.top(), art.bottom());
            std::uniform_int_distribution<int> c(40, 220);
            p.setBrush(QColor(c(shapes), c(shapes), c(shapes), 140));
            // Only the centres are kept inside the art box. An ellipse can reach 22 units below
            // it, while the rules text starts 14 units below, so the text has to be painted after
            // the shapes to stay on top.
            p.drawEllipse(QPointF(fx(shapes), fy(shapes)), 30 * u, 22 * u);
        }
        // Text box with a line of rules text.
        const double textTop = art.bottom() + 14 * u;
        p.setPen(QColor(40, 40, 40));
        p.setFont(fontOf(u"DejaVu Serif"_s, static_cast<int>(17 * u), false));
        p.drawText(QRectF(30 * u, textTop, w - 60 * u, 60 * u), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
            u"When this enters, draw a card."_s);
        // Code and artist lines at the bottom.
        p.setPen(QColor(15, 15, 15));
        p.setFont(fontOf(u"DejaVu Sans"_s, static_cast<int>(19 * u), true));
        p.drawText(QRectF(30 * u, h - 78 * u, w - 60 * u, 28 * u), Qt::AlignLeft | Qt::AlignVCenter, spec.code);
        p.setFont(fontOf(u"DejaVu Sans"_s, static_cast<int>(15 * u), false));
        p.drawText(QRectF(30 * u, h - 48 * u, w - 60 * u, 24 * u), Qt::AlignLeft | Qt::AlignVCenter, spec.artist);
    }
    return card;
}

QImage renderCard(const CardSpec &spec)
{
    const QImage card = renderFace(spec);
    const int w = card.width();
    const int h = card.height();
    // On a desk, turned by the slant.
    const int margin = static_cast<int>(w * 0.12);
    // The margin leaves room for the corners of a turned card. At width 480 it is 57, giving a
    // desk of 594 x 784, and a card slanted by 6 degrees needs about 548 x 717. A much larger
    // slant would cut the corners off.
    QImage out(w + 2 * margin, h + 2 * margin, QImage::Format_RGB32);
    out.fill(QColor(70, 72, 78));
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin moved to the middle first, the rotation turns the card about its own
        // centre; the image is then drawn from minus half its size.
        p.translate(out.width() / 2.0, out.height() / 2.0);
        p.rotate(spec.slant);
        p.drawImage(QPointF(-w / 2.0, -h / 2.0), card);
    }
    // Grey comes before the noise, so each pixel is one byte and gets one draw. The result stays
    // in this 8-bit format.
    QImage grey = out.convertToFormat(QImage::Format_Grayscale8);
    if (spec.noise > 0) {
        // The noise has its own generator, with a seed derived from the card's: seed 1 gives 7936.
        std::mt19937 rng(spec.seed * 7919u + 17u);
        std::normal_distribution<double> n(0.0, spec.noise);
        for (int y = 0; y < grey.height(); ++y) {
            // Rows are fetched one by one because QImage pads each to a multiple of four bytes:
            // 594 pixels take 596.
            uchar *line = grey.scanLine(y);
            for (int x = 0; x < grey.width(); ++x) {
                // Clamping comes before the cast: 250 plus 9.6 rounds to 260 and is held at 255,
                // where a bare cast would wrap to 4.
                line[x] = static_cast<uchar>(std::clamp(std::lround(line[x] + n(rng)), 0L, 255L));
            }
        }
    }
    return grey;
}

std::vector<CardSpec> standardSet()
{
    std::vector<CardSpec> cards;
    struct Variant {
        int width;
        double slant;
        double noise;
    };
    // The first variant is the plain one, level and without noise.
    const Variant variants[] = {{480, 0, 0}, {360, 0, 6}, {640, 3, 4}, {480, -6, 8}};
    unsigned seed = 1;
    for (const auto &g : games()) {
        int v = 0;
        for (const Variant &var : variants) {
            CardSpec s;
            // The number restarts for each game, giving onepiece_0 to onepiece_3, while the seed
            // runs on through the whole set: 1 to 40 here, then 41 to 43 for the CJK cards.
            s.id = g.game + u'_' + QString::number(v++);
            s.game = g.game;
            s.name = g.name;
            s.code = g.code;
            s.artist = g.artist;
            s.width = var.width;
            s.slant = var.slant;
            s.noise = var.noise;
            s.seed = seed++;
            cards.push_back(s);
        }
    }
    // Japanese and Chinese name lines for the script gate.
    const struct {
        const char16_t *game;
        const char16_t *name;
        const char16_t *code;
    } cjk[] = {{u"onepiece", u"モンキー・D・ルフィ", u"OP01-001"}, {u"pokemon", u"ピカチュウ", u"SV2a 165/165"},
        {u"dbzmasters", u"孙悟空", u"BT1-031"}};
    for (const auto &c : cjk) {
        CardSpec s;
        s.game = QString::fromUtf16(c.game);
        // One CJK card a game: a second for the same game would get the same id, and writeSet
        // would overwrite the first one's files.
        s.id = s.game + u"_cjk"_s;
        s.name = QString::fromUtf16(c.name);
        s.code = QString::fromUtf16(c.code);
        s.artist = u"Studio Artist"_s;
        s.cjkName = true;
        s.seed = seed++;
        cards.push_back(s);
    }
    return cards;
}

CardSpec selfCheckCard()
{
    CardSpec s;
    s.id = u"selfcheck_card"_s;
    s.game = u"mtg"_s;
    s.name = u"Lightning Bolt"_s;
    s.code = u"0123 R MKM • EN"_s;
    s.artist = u"Christopher Moeller"_s;
    s.width = 480;
    s.seed = 11;
    return s;
}

// The error pointer is written without a check, so callers must pass one.
bool writeSelfCheckCard(const QString &path, QString *error)
{
    const QImage picture = renderCard(selfCheckCard());
    if (!picture.save(path, "JPEG", 92)) {
        *error = u"cannot write "_s + path;
        return false;
    }
    return true;
}

// Stops at the first failure and leaves the files already written in place. Ids name the files, so
// they must be unique within the list.
bool writeSet(const QString &folder, const std::vector<CardSpec> &cards, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = u"cannot make "_s + folder;
        return false;
    }
    for (const CardSpec &s : cards) {
        const QImage picture = renderCard(s);
        const QString png = folder + u'/' + s.id + u".png"_s;
        if (!picture.save(png, "PNG")) {
            *error = u"cannot write "_s + png;
            return false;
        }
        // The ordered type keeps the keys in the order they are set here, not sorted by name.
        nlohmann::ordered_json j;
        j["id"] = s.id.toStdString();
        j["game"] = s.game.toStdString();
        j["name"] = s.name.toStdString();
        j["code"] = s.code.toStdString();
        j["artist"] = s.artist.toStdString();
        j["width"] = s.width;
        j["slant"] = s.slant;
        j["noise"] = s.noise;
        j["cjkName"] = s.cjkName;
        QFile f(folder + u'/' + s.id + u".json"_s);
        const std::string text = j.dump(2) + "\n";
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0) {
            *error = u"cannot write "_s + f.fileName();
            return false;
        }
    }
    return true;
}

}  // namespace tandrel::cardgen
