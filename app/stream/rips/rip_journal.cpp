// The rip's journal records: a pack's product stamp and a banked pull, with their JSON.
#include "app/stream/rips/rip_journal.h"

#include "app/model/json/json_number.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Turns product stamps and banked pulls into journal JSON and back. Writing fills keys in a fixed
// order, which ordered_json keeps in the line. Reading checks the required fields before it builds
// anything and yields none when one is missing or of the wrong type, while an unusable optional
// field falls back to its default. The string helper may only be given a value already known to be
// a string, since get throws on other types.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A whole number (1.0 counts, 1.5 does not).
std::optional<qint64> wholeOf(const Json &value)
{
    return json_number::integerOf<qint64>(value);
}

}  // namespace

Json RipProductStamp::toJson() const
{
    Json out = Json::object();
    out["g"] = g.toStdString();
    out["n"] = n.toStdString();
    out["s"] = s.toStdString();
    return out;
}

std::optional<RipProductStamp> RipProductStamp::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto g = json.find("g");
    const auto n = json.find("n");
    if (g == json.end() || n == json.end() || !g->is_string() || !n->is_string())
        return std::nullopt;
    const auto s = json.find("s");
    return RipProductStamp {text(*g), text(*n), s != json.end() && s->is_string() ? text(*s) : QString()};
}

// Mixes the same three fields that operator== compares, so equal stamps hash alike; a field added
// to one must be added to both.
size_t qHash(const RipProductStamp &stamp, size_t seed) noexcept
{
    return qHashMulti(seed, stamp.g, stamp.n, stamp.s);
}

Json RipBanked::toJson() const
{
    Json out = Json::object();
    out["op"] = "bank";
    out["p"] = p;
    out["g"] = g.toStdString();
    out["n"] = n.toStdString();
    out["s"] = s.toStdString();
    out["cn"] = cn.toStdString();
    out["q"] = q;
    out["u"] = u ? Json(*u) : Json(nullptr);
    out["f"] = f.toStdString();
    return out;
}

std::optional<RipBanked> RipBanked::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto p = json.find("p");
    const auto g = json.find("g");
    const auto n = json.find("n");
    const auto q = json.find("q");
    if (p == json.end() || g == json.end() || !g->is_string() || n == json.end() || !n->is_string() || q == json.end())
        return std::nullopt;
    const std::optional<qint64> pack = wholeOf(*p);
    const std::optional<qint64> qty = wholeOf(*q);
    // A quantity of 0 or -2 rejects the whole record, not just the field.
    if (!pack || !qty || *qty < 1)
        return std::nullopt;
    RipBanked b;
    b.p = *pack;
    b.g = text(*g);
    b.n = text(*n);
    b.q = *qty;
    const auto s = json.find("s");
    if (s != json.end() && s->is_string())
        b.s = text(*s);
    const auto cn = json.find("cn");
    if (cn != json.end() && cn->is_string())
        b.cn = text(*cn);
    const auto f = json.find("f");
    if (f != json.end() && f->is_string())
        b.f = text(*f);
    const auto u = json.find("u");
    // The null written for an unpriced pull is not a number, so it reads back as none.
    if (u != json.end() && u->is_number())
        b.u = u->get<double>();
    return b;
}

bool RipBanked::sameBank(const RipBanked &o) const
{
    // Neither g nor u takes part, so a pull still matches after its price has changed.
    return p == o.p && n == o.n && s == o.s && cn == o.cn && f == o.f && q == o.q;
}

}  // namespace tandrel
