// Synthetic Magic packs: deterministic invented rows, written as compact JSON text directly (a
// document of 300000 rows is built in well under a second this way).
#include "tools/cardgen/magic_pack_gen.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace tandrel::cardgen {

namespace {

// The first sets carry the codes the program treats specially (its early sets and look-alike
// reprints), so the title tables of a synthetic pack are not empty.
const std::array<const char *, 30> kSpecialSets
    = {"lea", "leb", "2ed", "arn", "atq", "3ed", "leg", "drk", "fem", "4ed", "ice", "chr", "hml", "all", "mir", "vis",
        "5ed", "por", "wth", "tmp", "sth", "p02", "ced", "cei", "sum", "30a", "fbb", "4bb", "ren", "rin"};

const std::array<const char *, 24> kOnsets = {"Vor", "Kal", "Thi", "Mer", "Zan", "Ol", "Bry", "Quen", "Sil", "Dra",
    "Fen", "Gor", "Hul", "Ish", "Jor", "Lum", "Nex", "Pry", "Rha", "Sk", "Tor", "Ul", "Wyn", "Yss"};
const std::array<const char *, 16> kCodas
    = {"ak", "en", "ith", "or", "ul", "ara", "eth", "in", "os", "yr", "an", "ek", "im", "ost", "und", "ael"};
const std::array<const char *, 20> kNouns = {"Shade", "Warden", "Tide", "Spire", "Oath", "Drake", "Harbinger", "Veil",
    "Bloom", "Forge", "Echo", "Rite", "Sentinel", "Gale", "Thorn", "Relic", "Mire", "Herald", "Ember", "Wisp"};
const std::array<const char *, 5> kRarities = {"common", "uncommon", "rare", "mythic", "special"};

void appendJsonText(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

QString word(std::mt19937 &rng)
{
    // One draw a statement: the order of an expression's operands is the compiler's, and the pack must
    // be the same bytes under every compiler. Last to first, the order the fixtures were made in.
    const auto coda = kCodas[rng() % kCodas.size()];
    const auto onset = kOnsets[rng() % kOnsets.size()];
    QString w = QString::fromLatin1(onset) + QString::fromLatin1(coda);
    if (rng() % 3 == 0) {
        w += QString::fromLatin1(kCodas[rng() % kCodas.size()]);
    }
    return w;
}

struct SetInfo {
    QString code;
    QString name;
    int year = 0;
    int size = 0;
};

std::vector<SetInfo> setsOf(const MagicPackSpec &spec)
{
    std::mt19937 rng(spec.seed * 7919u + 1u);
    std::vector<SetInfo> sets;
    int left = spec.rows;
    for (int i = 0; left > 0; ++i) {
        SetInfo set;
        if (i < static_cast<int>(kSpecialSets.size())) {
            set.code = QString::fromLatin1(kSpecialSets[static_cast<size_t>(i)]);
            set.year = 1993 + i / 6;
        } else {
            set.code = QStringLiteral("x%1").arg(i, 3, 36, QLatin1Char('0'));
            // A fixed number of sets from before 2005, as in a real history: a bigger pack only adds
            // later sets, so the tables of the early years keep their size.
            set.year = i < 100 ? 1998 + (i - 30) / 10 : 2005 + (i - 100) % 31;
        }
        const auto noun = kNouns[rng() % kNouns.size()];
        set.name = word(rng) + QStringLiteral(" ") + QString::fromLatin1(noun) + QStringLiteral("s");
        set.size = std::min(left, 200 + static_cast<int>(rng() % 200));
        left -= set.size;
        sets.push_back(set);
    }
    return sets;
}

}  // namespace

QByteArray magicPackJson(const MagicPackSpec &spec)
{
    std::mt19937 rng(spec.seed);
    // About one name per three printings, so most names have reprints in other sets.
    const int nameCount = std::max(1, spec.rows / 3);
    QStringList names;
    names.reserve(nameCount);
    for (int i = 0; i < nameCount; ++i) {
        const auto noun = kNouns[rng() % kNouns.size()];
        QString name = word(rng) + QLatin1Char(' ') + QString::fromLatin1(noun);
        if (i % 97 == 5) {
            name = QStringLiteral("\u00C6ther-") + name;  // a ligature and a hyphen for the search fold
        } else if (i % 89 == 3) {
            name += QStringLiteral("'s Call");
        }
        names.append(name + QStringLiteral(" ") + QString::number(i, 36));
    }
    QStringList artists;
    for (int i = 0; i < 400; ++i) {
        const QString last = word(rng);
        artists.append(word(rng) + QLatin1Char(' ') + last);
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(spec.rows) * 170 + 64);
    if (spec.wrapped) {
        out += "{\"version\":" + QByteArray::number(spec.version) + ",\"game\":";
        appendJsonText(out, spec.game);
        out += ",\"rows\":{";
    } else {
        out += '{';
    }
    bool first = true;
    int printed = 0;
    for (const SetInfo &set : setsOf(spec)) {
        for (int n = 1; n <= set.size; ++n, ++printed) {
            QString cn = QString::number(n);
            if (n % 53 == 0) {
                cn += QLatin1Char('a');
            }
            const QString key = set.code + QLatin1Char('/') + cn;
            const QString &name = names[static_cast<qsizetype>(rng() % static_cast<unsigned>(nameCount))];
            const unsigned roll = rng() % 100;
            const char *tells = roll < 2 ? "stamped, prerelease"
                : roll < 4               ? "stamped, promopack"
                : roll < 10              ? "showcase"
                                         : "";
            const int flags = roll < 70 ? 3 : roll < 90 ? 1 : roll < 97 ? 2 : 5;
            if (!first) {
                out += ',';
            }
            first = false;
            appendJsonText(out, key);
            out += ":[\"";
            out += QByteArray::number(
                static_cast<qulonglong>(spec.seed) * 1000003ull + static_cast<qulonglong>(printed), 16)
                       .rightJustified(12, '0');
            out += "\",";
            appendJsonText(out, name);
            out += ',';
            appendJsonText(out, set.name);
            out += ",\"";
            out += tells;
            out += "\",\"https://img.invalid/";
            out += key.toUtf8();
            out += ".jpg\",";
            out += QByteArray::number(flags);
            out += ',';
            appendJsonText(out, artists[static_cast<qsizetype>(rng() % 400)]);
            out += ",\"";
            out += kRarities[rng() % kRarities.size()];
            out += "\",";
            out += QByteArray::number(100000 + printed);
            out += ',';
            out += QByteArray::number(flags & 4 ? 500000 + printed : 0);
            out += ']';
        }
    }
    out += spec.wrapped ? "}}" : "}";
    return out;
}

QByteArray magicSetsJson(const MagicPackSpec &spec)
{
    QByteArray out = "{\"meta\":{";
    int order = 0;
    for (const SetInfo &set : setsOf(spec)) {
        if (order > 0) {
            out += ',';
        }
        appendJsonText(out, set.code);
        out += ':' + QByteArray("[");
        appendJsonText(out, set.name);
        out += ',' + QByteArray::number(set.year) + ',' + QByteArray::number(++order) + ']';
    }
    return out + "}}";
}

bool writeMagicPack(const QString &path, const MagicPackSpec &spec, const QString &setsPath, QString *error)
{
    auto write = [error](const QString &target, const QByteArray &bytes) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            if (error) {
                *error = target + QStringLiteral(": ") + file.errorString();
            }
            return false;
        }
        return true;
    };
    return write(path, magicPackJson(spec)) && (setsPath.isEmpty() || write(setsPath, magicSetsJson(spec)));
}

}  // namespace tandrel::cardgen
