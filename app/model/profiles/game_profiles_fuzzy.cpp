// Fuzzy key repair over the pack's keys and the Fusion World B/8 repair.
#include "app/model/profiles/game_profiles_fuzzy.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/key_repairs.h"
#include "app/model/profiles/game_profiles_bandai.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <bitset>
#include <exception>

namespace tandrel::game_profiles {
using namespace Qt::Literals::StringLiterals;

namespace {

// Whether the reader may show `shown` for the printed character: kGlyphLikes as a bit table, since
// the comparison loop asks this for every differing character of every pack key.
bool looksLike(char16_t printed, char16_t shown)
{
    static const std::array<std::bitset<128>, 128> likes = [] {
        std::array<std::bitset<128>, 128> out {};
        for (const GlyphSwaps &row : kGlyphLikes) {
            for (const QChar c : row.swaps) {
                out[row.read].set(c.unicode());
            }
        }
        return out;
    }();
    return printed < 128 && shown < 128 && likes[printed].test(shown);
}

// The token in its compared form, with where its single hyphen stands; none for a token that is not
// one hyphenated code.
struct CanonToken {
    QString text;
    qsizetype hyphen = -1;
};

std::optional<CanonToken> canonToken(const QString &token)
{
    CanonToken t {_fuzzyCanon(parserText(token).toUpper()), -1};
    t.hyphen = t.text.indexOf(u'-');
    if (t.hyphen < 1 || t.hyphen + 1 >= t.text.size() || t.text.indexOf(u'-', t.hyphen + 1) >= 0) {
        return std::nullopt;
    }
    return t;
}

// The best candidate of one length class; a second key with as few substitutions ties it.
struct Slot {
    std::optional<QString> key;
    int subs = 0;
    bool tied = false;

    void offer(const QString &candidate, int substitutions)
    {
        if (!key || substitutions < subs) {
            key = candidate;
            subs = substitutions;
            tied = false;
        } else if (substitutions == subs && *key != candidate) {
            tied = true;
        }
    }
};

// Substitutions needed to read the pack key (n characters, key(i) the i-th) as the token, O and 0
// compared as one; -1 when the key cannot have been misread as the token.
template <typename KeyAt> int substitutions(const CanonToken &t, qsizetype n, KeyAt key)
{
    if (n > t.text.size() || t.text.size() - n > 3) {
        return -1;
    }
    int subs = 0;
    bool hyphenSeen = false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t k = key(i);
        if (k == u'O') {
            k = u'0';
        }
        if (k == u'-' && !hyphenSeen) {
            // The key's first hyphen must stand where the token's does.
            if (i != t.hyphen) {
                return -1;
            }
            hyphenSeen = true;
        }
        const char16_t c = t.text[i].unicode();
        if (c == k) {
            continue;
        }
        if (!looksLike(k, c) || ++subs > 2) {
            return -1;
        }
    }
    return hyphenSeen ? subs : -1;
}

int substitutionsOf(const CanonToken &t, QStringView key)
{
    return substitutions(t, key.size(), [&](qsizetype i) { return key[i].unicode(); });
}

// The packed map behind a pack, whose keys can be compared as bytes without decoding them.
const PackedJsonMap *packedKeys(const JsonMap &pack)
{
    if (const auto *cards = dynamic_cast<const PackedCards *>(&pack)) {
        return &cards->cards();
    }
    if (const auto *view = dynamic_cast<const PackedMapView *>(&pack)) {
        return &view->map();
    }
    return nullptr;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The pack's keys for one repair: read straight from a packed map, or decoded once for any other
// map and shared by every token of the read.
class KeySource {
public:
    explicit KeySource(const JsonMap &pack)
        : _pack(pack)
        , _packed(packedKeys(pack))
    {
    }

    // Calls offer(key, substitutions) for every key that may have been misread as the token.
    template <typename Offer> void each(const CanonToken &t, Offer offer)
    {
        if (_packed) {
            // The key bytes straight from the packed arrays, each range checked as keyBytesAt does.
            const QByteArrayView data = _packed->data();
            const std::span<const quint32> offsets = _packed->offsets();
            const std::span<const quint32> lengths = _packed->keyLengths();
            const qsizetype n = std::min<qsizetype>(_packed->length(), qsizetype(lengths.size()));
            for (qsizetype i = 0; i < n && i + 1 < qsizetype(offsets.size()); ++i) {
                const quint64 start = offsets[size_t(i)];
                const quint64 end = offsets[size_t(i) + 1];
                const quint64 length = lengths[size_t(i)];
                if (start > end || end > quint64(data.size()) || length > end - start) {
                    throw PackedFormatError("a packed entry lies outside its map's data");
                }
                const QByteArrayView bytes = data.sliced(qsizetype(start), qsizetype(length));
                if (!isAscii(bytes)) {
                    const QString key = QString::fromUtf8(bytes);
                    if (const int subs = substitutionsOf(t, key); subs >= 0) {
                        offer(key, subs);
                    }
                    continue;
                }
                const int subs = substitutions(
                    t, bytes.size(), [&](qsizetype j) { return char16_t(static_cast<unsigned char>(bytes[j])); });
                if (subs >= 0) {
                    offer(QString::fromLatin1(bytes), subs);
                }
            }
            return;
        }
        if (!_keys) {
            _keys = _pack.keys();
        }
        for (const QString &key : *_keys) {
            if (const int subs = substitutionsOf(t, key); subs >= 0) {
                offer(key, subs);
            }
        }
    }

private:
    const JsonMap &_pack;
    const PackedJsonMap *_packed;
    std::optional<QStringList> _keys;
};

std::optional<FuzzyRepair> repairAgainst(const QString &token, KeySource &keys, const JsonMap &pack)
{
    const std::optional<CanonToken> t = canonToken(token);
    if (!t) {
        return std::nullopt;
    }
    Slot same;
    Slot shorter;
    keys.each(*t, [&](const QString &key, int subs) {
        if (packHolds(pack, key)) {
            (key.size() == t->text.size() ? same : shorter).offer(key, subs);
        }
    });
    const Slot &slot = same.key ? same : shorter;
    if (!slot.key || slot.tied) {
        return std::nullopt;
    }
    return FuzzyRepair {*slot.key, token};
}

}  // namespace

QString _fuzzyCanon(const QString &text)
{
    QString out = text;
    out.replace(u'O', u'0');
    return out;
}

QStringList fuzzyReadTokens(const QString &text)
{
    static const QRegularExpression tokenShape(u"[A-Z0-9]{1,5}-[A-Z0-9]{2,6}"_s);
    QStringList tokens;
    QRegularExpressionMatchIterator it = tokenShape.globalMatch(parserText(text).toUpper());
    while (it.hasNext() && tokens.size() < 8) {
        const QString token = it.next().captured(0);
        if (!tokens.contains(token)) {
            tokens.append(token);
        }
    }
    return tokens;
}

std::optional<FuzzyRepair> fuzzyKeyRepair(const QString &token, const JsonMap &pack)
{
    KeySource keys(pack);
    try {
        return repairAgainst(token, keys, pack);
    } catch (const std::exception &) {
        // A damaged pack's keys repair nothing; its owner rebuilds it from the source.
        return std::nullopt;
    }
}

std::optional<FuzzyRepair> fuzzyRepairRead(const std::optional<QString> &key, const QString &text, const JsonMap &pack)
{
    QStringList tokens;
    if (key) {
        tokens.append(*key);
    }
    for (const QString &token : fuzzyReadTokens(text)) {
        if (!tokens.contains(token)) {
            tokens.append(token);
        }
    }
    // Each token weighs every key of the pack; a map that is not packed is decoded once for all.
    KeySource keys(pack);
    std::optional<FuzzyRepair> first;
    for (const QString &token : tokens) {
        std::optional<FuzzyRepair> repair;
        try {
            repair = repairAgainst(token, keys, pack);
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (!repair) {
            continue;
        }
        if (!first) {
            first = repair;
        } else if (first->key != repair->key) {
            return std::nullopt;
        }
    }
    return first;
}

std::optional<FuzzyRepair> fusionWorldB8Repair(const QString &text, const JsonMap &pack)
{
    static const QRegularExpression kFwB8(uR"((?<![A-Z0-9])([FS])8(\d\d)-(\d{3})(?![0-9]))"_s);
    std::optional<FuzzyRepair> found;
    QRegularExpressionMatchIterator it = kFwB8.globalMatch(parserText(text).toUpper());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString candidate = m.captured(1) + u'B' + m.captured(2) + u'-' + m.captured(3);
        if (!packHolds(pack, candidate)) {
            continue;
        }
        if (!found) {
            found = FuzzyRepair {candidate, m.captured(0)};
        } else if (found->key != candidate) {
            return std::nullopt;
        }
    }
    return found;
}

GameRead fusionWorldRepairedRead(const QString &text, const FuzzyRepair &repair)
{
    const QString upper = parserText(text).toUpper();
    const QString token = repair.token.toUpper();
    const qsizetype at = upper.indexOf(token);
    const qsizetype position = at < 0 ? upper.size() : at + token.size();
    return GameRead(repair.key, repair.token,
        {.rarity = rarityAfter(upper, position, kFusionWorldRarities),
            .starred = fusionWorldStarAfter(upper, position)});
}

}  // namespace tandrel::game_profiles
