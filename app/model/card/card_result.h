// The card result: the one record that names a card printing, or asks which printing is in hand.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// An immutable printing (or, when its id begins with "pick:", a question over candidate printings
// kept by the scan core under that id). There is no value equality: compare ids to tell whether two
// results name the same printing, and build a new record to change a field.
class CardResult final {
public:
    // The three trailing values are optional: a printing in one finish, English, without a reprint mark.
    CardResult(QString name, QString set, QString setName, QString cn, QString id, QString tells, QString matched,
        std::optional<QString> img, std::optional<QString> price, QStringList finishes = defaultFinishes(),
        QString lang = QStringLiteral("en"), QString mark = QString())
        : _name(std::move(name))
        , _set(std::move(set))
        , _setName(std::move(setName))
        , _cn(std::move(cn))
        , _id(std::move(id))
        , _tells(std::move(tells))
        , _matched(std::move(matched))
        , _img(std::move(img))
        , _price(std::move(price))
        , _finishes(std::move(finishes))
        , _lang(std::move(lang))
        , _mark(std::move(mark))
    {
    }

    static QStringList defaultFinishes() { return {QStringLiteral("nonfoil")}; }

    const QString &name() const { return _name; }
    const QString &set() const { return _set; }
    const QString &setName() const { return _setName; }
    const QString &cn() const { return _cn; }
    const QString &id() const { return _id; }
    const QString &tells() const { return _tells; }
    const QString &matched() const { return _matched; }
    // Null when the card data has no picture for the printing.
    const std::optional<QString> &img() const { return _img; }
    // US dollars as text; null when no price is known (and always on an ask).
    const std::optional<QString> &price() const { return _price; }
    // Drawn from "nonfoil", "foil", "etched", in that order.
    const QStringList &finishes() const { return _finishes; }
    const QString &lang() const { return _lang; }
    const QString &mark() const { return _mark; }

private:
    // Not const members, so results stay assignable inside the mutable records that hold them.
    QString _name;
    QString _set;
    QString _setName;
    QString _cn;
    QString _id;
    QString _tells;
    QString _matched;
    std::optional<QString> _img;
    std::optional<QString> _price;
    QStringList _finishes;
    QString _lang;
    QString _mark;
};

}  // namespace tandrel
