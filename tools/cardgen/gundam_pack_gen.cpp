// The Gundam fixture pack and its invented growth.
#include "tools/cardgen/gundam_pack_gen.h"

#include "app/model/layouts/ocr_mask.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>

#include <random>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel::cardgen {
namespace {

// Builds a Gundam card pack and a matching table of art signatures from one fixture list.
// gundamFixtureCards feeds both: gundamPack turns each printing into a row through rowOf and adds
// invented codes on request, while gundamArtTable draws a picture for each printing with gundamArt
// and stores its signature. Row and signature carry the same id, made of the lower-case code and
// the variant, so a change to its form must be made in both places. The two write functions save
// the results as JSON text.
const QString kDeal = u"When this Unit attacks, choose 1 enemy Unit. Deal 2 damage to it."_s;
const QString kRest = u"<b>Deploy</b>: Rest 1 enemy Unit with 3 or less HP."_s;
const QString kDraw = u"When Paired with a Pilot, draw 1. Then, discard 1."_s;
// Shared by Gelgoog, GELGOOG and the whole Acguy run. The mask is worked out from the text alone,
// so these rows cannot be told apart by it.
const QString kShield = u"Blocker. When this Unit is destroyed, add 1 of your Shields to your hand."_s;
const QString kBoost = u"All your Units get AP+1 during this battle. Repair 2."_s;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// The row is positional, nine columns wide, and the code is not among them because gundamPack uses
// it as the key. The last two columns are the type and the text mask, in the order of the pack's
// "clues". A text that yields no mask leaves an empty string, which keeps the width.
ordered_json rowOf(const GundamCardSpec &c)
{
    const std::optional<ClueMask> mask = ocr_mask::ocrMask(c.text);
    // For example, the SP printing of GD01-003 becomes gd:gd01-003:sp.
    const QString id = u"gd:"_s + c.code.toLower() + u':' + c.variant;
    return ordered_json::array({utf8(c.label), utf8(c.name), utf8(c.set), "", nullptr, utf8(id), "", utf8(c.type),
        mask ? utf8(ocr_mask::maskHex(*mask)) : std::string()});
}

}  // namespace

// Code and variant together must be unique, since they form the id: GD01-003 has the variants a,
// p, sp and pr. Several entries are near twins on purpose of the data: one name with two types,
// one name and text on two codes, or names that differ only in letter case.
std::vector<GundamCardSpec> gundamFixtureCards()
{
    const QString nr = u"Newtype Rising"_s;
    std::vector<GundamCardSpec> out = {
        {u"EXRP-001"_s, QString(), u"Gundam"_s, u"Promo"_s, u"Unit"_s, kDeal, u"a"_s},
        {u"EXBP-010"_s, QString(), u"Zaku II"_s, u"Promo"_s, u"Unit"_s, kRest, u"a"_s},
        {u"EXBP-010"_s, u"SP"_s, u"Zaku II SP"_s, u"Promo"_s, u"Unit"_s, kRest, u"sp"_s},
        {u"GD01-001"_s, QString(), u"RX-78-2 Gundam"_s, nr, u"Unit"_s,
            u"<b>Repair 1</b>. While this Unit is Paired, it gets AP+2 and HP+1."_s, u"a"_s},
        {u"GD01-002"_s, u"R"_s, u"Gundam Aerial"_s, nr, u"Unit"_s,
            u"Breach 3. When this Unit destroys an enemy Shield, return 1 enemy Unit to its owner's hand."_s, u"a"_s},
        {u"GD01-003"_s, u"LR"_s, u"Sazabi"_s, nr, u"Unit"_s,
            u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s, u"a"_s},
        {u"GD01-003"_s, u"LR+ · Parallel"_s, u"Sazabi"_s, nr, u"Unit"_s,
            u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s, u"p"_s},
        {u"GD01-003"_s, u"SP"_s, u"Sazabi SP"_s, nr, u"Unit"_s,
            u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s, u"sp"_s},
        {u"GD01-003"_s, u"LR"_s, u"Sazabi Promotional"_s, u"Gundam Promotional Pack"_s, u"Unit"_s,
            u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s, u"pr"_s},
        {u"GD01-004"_s, u"C"_s, u"Amuro Ray"_s, nr, u"Pilot"_s, kDraw, u"a"_s},
        {u"ST01-010"_s, u"C"_s, u"Amuro Ray"_s, u"Heroic Beginnings"_s, u"Pilot"_s, kDraw, u"a"_s},
        {u"GD01-005"_s, u"U"_s, u"Char Aznable"_s, nr, u"Pilot"_s,
            u"Burst: Add this card to your hand. Red Comet: this Unit gets AP+3."_s, u"a"_s},
        {u"GD01-006"_s, u"U"_s, u"Char Aznable"_s, nr, u"Command"_s,
            u"Main: Look at the top 3 cards of your deck. Return them in any order."_s, u"a"_s},
        {u"GD01-008"_s, u"C"_s, u"Gelgoog"_s, nr, u"Unit"_s, kShield, u"a"_s},
        {u"GD01-009"_s, u"C"_s, u"GELGOOG"_s, nr, u"Unit"_s, kShield, u"a"_s},
        {u"SP01-001"_s, u"C"_s, u"SP Conversion Chips"_s, u"Sleeve Promotion"_s, u"Resource"_s, u"Chips"_s, u"a"_s},
    };
    // One name on eight codes, one on nine; each printing word or code glued to a name is cut away.
    for (int i = 1; i <= 8; ++i)
        out.push_back({u"GD02-%1"_s.arg(i, 3, 10, QChar(u'0')), u"C"_s,
            i == 8 ? u"Guntank Promotional"_s : u"Guntank"_s, u"Dual Impact"_s, u"Unit"_s, kBoost, u"a"_s});
    // Padding to three digits gives GD03-001 to GD03-009.
    for (int i = 1; i <= 9; ++i)
        out.push_back({u"GD03-%1"_s.arg(i, 3, 10, QChar(u'0')), u"C"_s, i == 9 ? u"Acguy ST01"_s : u"Acguy"_s,
            u"Steel Requiem"_s, u"Unit"_s, kShield, u"a"_s});
    return out;
}

// The fixture rows are always present; extraCodes adds that many invented codes after them, and
// zero adds none. The seed touches only the invented rules texts, as codes, names, sets and types
// follow from the index.
ordered_json gundamPack(int extraCodes, unsigned seed)
{
    ordered_json cards = ordered_json::object();
    for (const GundamCardSpec &c : gundamFixtureCards()) {
        // The first push on a new code turns its empty value into an array, and later printings
        // join it, so GD01-003 ends with four rows under one key.
        cards[utf8(c.code)].push_back(rowOf(c));
    }
    static const char *const kFirst[] = {"Zeta", "Hyaku", "Dijeh", "Rick", "Gyan", "Kampfer", "Efreet", "Hizack",
        "Marasai", "Gabthley", "Psyco", "Jegan", "Geara", "Kshatriya", "Banshee", "Tallgeese", "Leo", "Virgo", "Astray",
        "Strike", "Freedom", "Justice", "Exia", "Dynames", "Kyrios", "Virtue", "Barbatos", "Gusion", "Lupus", "Kimaris",
        "Flauros", "Bael"};
    static const char *const kSecond[] = {"Custom", "Kai", "Commander", "Type", "Assault", "Heavy", "Light", "Recon",
        "Marine", "Desert", "Arctic", "Night", "Storm", "Lancer", "Knight", "Vanguard"};
    static const char *const kThird[]
        = {"Zero", "Prime", "Ace", "Nova", "Falcon", "Raven", "Vesper", "Orion", "Talon", "Wraith"};
    static const char *const kWords[] = {"attack", "enemy", "shield", "destroy", "rest", "active", "deploy", "pair",
        "pilot", "link", "base", "resource", "hand", "discard", "draw", "damage", "blocker", "breach", "repair",
        "support", "first", "strike", "high", "maneuver", "suppression", "burst", "trash", "return", "choose", "level",
        "cost", "token", "battle", "phase", "start", "end", "main", "action", "effect", "unit", "command", "defense",
        "recover", "exile", "search", "reveal", "place", "bottom", "top", "colossal", "beam", "rifle", "saber",
        "funnel", "armor", "thruster", "escort", "ambush", "rally"};
    // The raw generator output is reduced with % instead of a standard distribution, whose results
    // may differ between libraries; the generator's own sequence is fixed by the C++ standard.
    std::mt19937 random(seed);
    const QString sets[] = {u"Invented Front"_s, u"Invented Dawn"_s, u"Invented Tide"_s};
    for (int i = 0; i < extraCodes; ++i) {
        GundamCardSpec c;
        // Numbers run from 001 to 999 before the prefix moves on: index 0 is GX01-001, 998 is
        // GX01-999 and 999 is GX02-001.
        c.code = u"GX%1-%2"_s.arg(i / 999 + 1, 2, 10, QChar(u'0')).arg(i % 999 + 1, 3, 10, QChar(u'0'));
        // The index is read like a number with three wheels, the first word turning fastest. Index
        // 33 gives 33 % 32 = 1, 33 / 32 = 1 and 33 / 512 = 0, hence "Hyaku Kai Zero". With 32, 16
        // and 10 words, names repeat after 5120 codes.
        const size_t first = size_t(i) % std::size(kFirst);
        const size_t second = size_t(i / int(std::size(kFirst))) % std::size(kSecond);
        const size_t third = size_t(i / int(std::size(kFirst) * std::size(kSecond))) % std::size(kThird);
        c.name = QString::fromLatin1(kFirst[first]) + u' ' + QString::fromLatin1(kSecond[second]) + u' '
            + QString::fromLatin1(kThird[third]);
        c.label = u"C"_s;
        c.set = sets[size_t(i) % 3];
        c.type = i % 7 == 0 ? u"Pilot"_s : u"Unit"_s;
        QStringList words;
        // Between 8 and 19 words, repeats allowed. All cards share one generator, so an extra draw
        // here would change the text of every card after it.
        const int count = 8 + int(random() % 12);
        for (int w = 0; w < count; ++w)
            words << QString::fromLatin1(kWords[random() % std::size(kWords)]);
        c.text = words.join(u' ') + u'.';
        c.variant = u"a"_s;
        cards[utf8(c.code)].push_back(rowOf(c));
    }
    // Members that are pairs led by a string make the outer braces an object, while the two plain
    // strings of "clues" stay an array.
    return {{"game", "gundam"}, {"clues", {"type", "txt"}}, {"cards", cards}};
}

// A short write counts as a failure too. The error pointer may be null.
bool writeGundamPack(const QString &path, int extraCodes, QString *error)
{
    const std::string text = gundamPack(extraCodes).dump(1) + "\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        if (error)
            *error = u"cannot write "_s + path + u": "_s + file.errorString();
        return false;
    }
    return true;
}

QImage gundamArt(const QString &code, int art)
{
    QImage image(256, 176, QImage::Format_Grayscale8);
    // The art number is part of the seed, so art 0 and art 1 of one code are different pictures.
    QRandomGenerator random(static_cast<quint32>(qHash(code)) * 31U + static_cast<quint32>(art));
    image.fill(static_cast<uint>(random.bounded(60, 200)));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    // Ellipses and rectangles alternate, five and four, each covering what lies under it. The
    // upper bounds are exclusive, and a shape may start up to 40 pixels outside the picture, where
    // it is clipped.
    for (int k = 0; k < 9; ++k) {
        const int grey = random.bounded(256);
        p.setBrush(QColor(grey, grey, grey));
        // One draw a statement: the order of a call's arguments is the compiler's, and the pictures must
        // be the same under every compiler. Last to first, the order the fixtures were made in.
        const int height = random.bounded(20, 100);
        const int width = random.bounded(30, 140);
        const int top = random.bounded(-40, 136);
        const int left = random.bounded(-40, 216);
        const QRect box(left, top, width, height);
        if (k % 2 == 0)
            p.drawEllipse(box);
        else
            p.drawRect(box);
    }
    return image;
}

// Signatures are grouped by code, then by art number, so printings that share a picture sit
// together.
ArtTable gundamArtTable()
{
    ArtTable table;
    table.game = u"gundam"_s;
    table.grid = 32;
    table.box = {0.14, 0.05, 0.96, 0.58};
    table.oneArt = 0.22;
    table.twoArts = 0.10;
    for (const GundamCardSpec &c : gundamFixtureCards()) {
        // The label decides, not the name or the variant: for GD01-003 the LR and promotional
        // printings share art 0, and the Parallel and SP ones share art 1. "SP Conversion Chips"
        // has the label C and so counts as art 0.
        const bool alternate = c.label.contains(u"Parallel"_s) || c.label.startsWith(u"SP"_s);
        const int art = alternate ? 1 : 0;
        auto entry
            = std::find_if(table.codes.begin(), table.codes.end(), [&](const auto &e) { return e.first == c.code; });
        if (entry == table.codes.end()) {
            table.codes.append({c.code, CodeArts {}});
            // Appending may move the list's storage, so the iterator is taken afresh before it is
            // used.
            entry = table.codes.end() - 1;
        }
        CodeArts &arts = entry->second;
        // Fills the slots up to the wanted art number, so an alternate listed before its plain
        // printing would still land in slot 1, with slot 0 empty until then.
        while (arts.arts.size() <= art)
            arts.arts.append(Art {});
        const QImage drawn = gundamArt(c.code, art);
        StoredSig sig;
        sig.id = u"gd:"_s + c.code.toLower() + u':' + c.variant;
        // The drawn picture is all art, so the cells cover its full width and height and table.box
        // is not applied.
        sig.sig = art_prints::encodeLook(art_prints::lookCells(drawn, 0, 0, drawn.width(), drawn.height(), table.grid));
        arts.arts[art].sigs.append(std::move(sig));
        // Set again after each printing, so the last one leaves the final answer: true for
        // EXBP-010 and GD01-003, which have two arts.
        arts.ask = arts.arts.size() > 1;
    }
    return table;
}

bool writeGundamArtTable(const QString &path, QString *error)
{
    const QByteArray text = gundamArtTable().toJson().toUtf8() + '\n';
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() moves it into place, so a failure leaves
    // an earlier table untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = u"cannot write "_s + path + u": "_s + file.errorString();
        return false;
    }
    return true;
}

}  // namespace tandrel::cardgen
