// Pokémon layout: the title at the top left with the HP at the right, the art, and at the bottom left
// the set mark beside the number "045/198", the illustrator line above it and the year at the right.
// The card data: the pokemon pack, its price sheet and the Japanese companion pack.
#include "tools/cardgen/layouts/layout.h"
#include "tools/cardgen/layouts/pack_rows.h"

#include <QFile>
#include <QPainter>

namespace tandrel::cardgen {
namespace {

using namespace Qt::Literals::StringLiterals;

void paintPokemon(QPainter &p, double w, double h, const CardFields &f, unsigned seed)
{
    const double u = w / 480.0;
    face::paintBase(p, w, h, QColor(230, 190, 40), seed, 0.13, 0.56);
    p.setPen(QColor(20, 20, 20));
    p.setFont(face::font(f.cjk ? u"Noto Sans CJK JP"_s : u"DejaVu Sans"_s, 28 * u, true));
    p.drawText(QRectF(34 * u, h * 0.04, w * 0.65, h * 0.075), Qt::AlignLeft | Qt::AlignVCenter, f.name);
    p.setFont(face::font(u"DejaVu Sans"_s, 20 * u, true));
    p.drawText(QRectF(w * 0.7, h * 0.04, w * 0.3 - 34 * u, h * 0.075), Qt::AlignRight | Qt::AlignVCenter, u"HP 70"_s);
    p.setPen(QColor(40, 40, 40));
    p.setFont(face::font(u"DejaVu Sans"_s, 17 * u, false));
    p.drawText(QRectF(30 * u, h * 0.6, w - 60 * u, h * 0.2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        u"Thunder Jolt  30"_s);
    p.setFont(face::font(u"DejaVu Sans"_s, 13 * u, false));
    p.drawText(
        QRectF(30 * u, h * 0.84, w - 60 * u, h * 0.04), Qt::AlignLeft | Qt::AlignVCenter, u"Illus. "_s + f.credit);
    // The set mark: a small boxed code, then the number.
    p.setFont(face::font(u"DejaVu Sans"_s, 17 * u, true));
    double x = 30 * u;
    const double y = h * 0.885;
    const double lineH = h * 0.05;
    if (!f.mark.isEmpty()) {
        const double markW = (f.mark.size() * 12 + 14) * u;
        p.setPen(QPen(QColor(20, 20, 20), 1.5 * u));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x, y + 4 * u, markW, lineH - 8 * u), 4 * u, 4 * u);
        p.drawText(QRectF(x, y, markW, lineH), Qt::AlignCenter, f.mark);
        x += markW + 10 * u;
    }
    p.setPen(QColor(15, 15, 15));
    p.drawText(QRectF(x, y, w * 0.5, lineH), Qt::AlignLeft | Qt::AlignVCenter, f.code);
    if (!f.year.isEmpty()) {
        p.setFont(face::font(u"DejaVu Sans"_s, 12 * u, false));
        p.drawText(QRectF(w * 0.55, y, w * 0.45 - 30 * u, lineH), Qt::AlignRight | Qt::AlignVCenter,
            u"©"_s + f.year + u" Pokémon"_s);
    }
}

using Row = pack_rows::PackRow;
using pack_rows::packOf;
using pack_rows::sheetOf;
using pack_rows::writeJson;

// The English pack: each printing under its number key and its set-mark key.
const Row kCards[] = {
    {"45/198", "Pikachu", "Scarlet & Violet", 35, "sv1:45:a"},
    {"SVI/45", "Pikachu", "Scarlet & Violet", 35, "sv1:45:a"},
    {"12/198", "Bulbasaur", "Scarlet & Violet", 20, "sv1:12:a"},
    {"SVI/12", "Bulbasaur", "Scarlet & Violet", 20, "sv1:12:a"},
    {"77/165", "Squirtle", "151", 60, "mew:77:a"},
    {"MEW/77", "Squirtle", "151", 60, "mew:77:a"},
    {"108/182", "Charmander", "Paradox Rift", 40, "par:108:a"},
    {"PAR/108", "Charmander", "Paradox Rift", 40, "par:108:a"},
    {"18/91", "Mareep", "Paldean Fates", 15, "paf:18:a"},
    {"PAF/18", "Mareep", "Paldean Fates", 15, "paf:18:a"},
    {"80/193", "Eevee", "Paldea Evolved", 25, "pal:80:a"},
    {"PAL/80", "Eevee", "Paldea Evolved", 25, "pal:80:a"},
    // Two printings under one number that only a question tells apart.
    {"58/102", "Machop", "Base Set", 90, "base1:58:a"},
    {"58/102", "Machop", "Base Set Shadowless", 240, "base1:58:s"},
};

// The Japanese companion pack, keyed by set mark and number.
const Row kJapanese[] = {
    {"SV2A/45", "Psyduck", "Pokemon Card 151", 30, "jp:sv2a-45:a"},
    {"SV4A/123", "Meowth", "Shiny Treasure ex", 30, "jp:sv4a-123:a"},
};

// The printed total of each set mark, the pack's clue lane for reading a number beside its mark.
bool writePokemonData(const QString &folder, QString *error)
{
    const std::size_t n = std::size(kCards), j = std::size(kJapanese);
    return writeJson(folder + u"/pokemon.json"_s,
               packOf(kCards, n, {{"SVI", 198}, {"MEW", 165}, {"PAR", 182}, {"PAF", 91}, {"PAL", 193}}), error)
        && writeJson(folder + u"/pokemon.prices.json"_s, sheetOf(kCards, n), error)
        && writeJson(folder + u"/pokemonjp.json"_s, packOf(kJapanese, j, {{"SV2A", 165}, {"SV4A", 190}}), error)
        && writeJson(folder + u"/pokemonjp.prices.json"_s, sheetOf(kJapanese, j), error);
}

}  // namespace

Layout pokemonLayout()
{
    return {u"pokemon"_s, u"pokemon"_s, paintPokemon, writePokemonData};
}

}  // namespace tandrel::cardgen
