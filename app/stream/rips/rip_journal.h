// What a rip keeps in the session journal: the product stamped on a pack, a banked pull, and the
// journal as the rip session reads and writes it (the session journal implements it).
#pragma once

#include "app/model/card/model.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

// The sealed product of one pack of a rip.
struct RipProductStamp {
    QString g;  // game id
    QString n;  // product name
    QString s;  // set code, empty when none

    // {"g","n","s"}
    nlohmann::ordered_json toJson() const;
    // None unless "g" and "n" are texts; a missing or non-text "s" reads as empty.
    static std::optional<RipProductStamp> fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const RipProductStamp &a, const RipProductStamp &b)
    {
        return a.g == b.g && a.n == b.n && a.s == b.s;
    }
    friend bool operator!=(const RipProductStamp &a, const RipProductStamp &b) { return !(a == b); }
};
size_t qHash(const RipProductStamp &stamp, size_t seed = 0) noexcept;

// One banked pull of a rip: a card that counts in the rip without being a row of the session pile.
struct RipBanked {
    qint64 p = 0;
    QString g;
    QString n;
    QString s;
    QString cn;
    qint64 q = 1;
    // US dollars; none or 0 counts as unpriced.
    std::optional<double> u;
    QString f = QStringLiteral("nonfoil");

    // The whole "bank" line: "op","p","g","n","s","cn","q","u","f" ("u" null when none).
    nlohmann::ordered_json toJson() const;
    // None unless "p" is a whole number, "g" and "n" texts and "q" a whole number above 0.
    static std::optional<RipBanked> fromJson(const nlohmann::ordered_json &json);

    // Same pack, name, set, number, finish and quantity (what "unbank" withdraws).
    bool sameBank(const RipBanked &other) const;
};

// The journal as the rip sees it. Every change applies in memory at once and is written later, so a
// reader sees it before it is on disk.
class RipJournal {
public:
    virtual ~RipJournal() = default;

    // The current pack index: 0 at the start and after a clear, one more per boundary.
    virtual qint64 packCount() const = 0;
    // One more per clear of the session.
    virtual qint64 packEpoch() const = 0;
    // The pack the row was first journaled under; 0 for a row the journal never saw.
    virtual qint64 packIndexOf(const ScanEntry &row) const = 0;
    virtual std::optional<RipProductStamp> stampOf(qint64 pack) const = 0;
    // US dollars; none when no basis is stored.
    virtual const std::optional<double> &basis() const = 0;
    // False whenever the basis is none.
    virtual bool basisPerPack() const = 0;
    virtual const std::vector<RipBanked> &banked() const = 0;

    // The next pack ("pack", then "prod" when a product is current); yields whether the "pack" line
    // was written. The index moves on in memory either way.
    virtual QCoro::Task<bool> noteBoundary() = 0;
    // The product of the current pack; none withdraws it. The same product again writes nothing.
    virtual void noteProduct(std::optional<RipProductStamp> stamp) = 0;
    // The cost basis ("basis", "m":"pp" when per pack).
    virtual void noteBasis(std::optional<double> value, bool perPack) = 0;

    // Called after every change of the rows or the rip state (`change`), and at the end of a clear
    // (`clear`, after `change`). Empty functions unhook.
    virtual void setRipHooks(std::function<void()> change, std::function<void()> clear) = 0;
};

}  // namespace tandrel
