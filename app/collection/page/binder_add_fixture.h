// Card data for the add page's tests: Magic names with their printings and set-and-number table, and
// game packs by game, with the generation and install stamps a test moves by hand; and the services
// over them, the card page replaced by a recorder of what it was asked to open.
#pragma once

#include "app/collection/page/binder_add_page.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/recognition/core/timer_source.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tandrel::binder_add_test {

using namespace Qt::Literals::StringLiterals;

inline QCoro::Task<bool> answered(bool value)
{
    co_return value;
}
inline QCoro::Task<void> nothing()
{
    co_return;
}

struct FakeCardData {
    bool magicPresent = true;
    qint64 generation = 1;
    QStringList names;
    QHash<QString, QList<Printing>> printings;  // by display name
    QHash<QString, QStringList> setCn;  // "<set>|<cn>" -> names
    QMap<QString, std::shared_ptr<const JsonMap>> packs;
    QHash<QString, QString> stamps;
    int namesAsked = 0;
    // The names cannot be read: the index build throws.
    bool namesThrow = false;
    std::optional<double> live;

    void setPack(const QString &game, const ordered_json &map, const QString &stamp)
    {
        packs[game] = std::make_shared<const PackedCards>(PackedJsonMap::fromMap(map));
        stamps[game] = stamp;
    }

    // Reads this object each time (tests change it between pages).
    BinderAddData data()
    {
        BinderAddData d;
        d.magicCheck = [this] { return answered(magicPresent); };
        d.ensurePrintings = [] { return nothing(); };
        d.printingsGeneration = [this] { return generation; };
        d.magicNames = [this] {
            ++namesAsked;
            if (namesThrow)
                throw std::runtime_error("the names are unreadable");
            return names;
        };
        d.magicPrintings = [this](const QString &name) { return printings.value(name); };
        d.namesOfSetCn = [this](const QString &set, const QString &cn) { return setCn.value(set + u'|' + cn); };
        d.ensureInstalled = [] { return nothing(); };
        d.packOf = [this](const QString &game) { return packs.value(game); };
        d.installStamp = [this](const QString &game) { return stamps.value(game); };
        d.packPrintings = [this](const SearchDoc &doc) {
            QList<Printing> out;
            const std::shared_ptr<const JsonMap> map = packs.value(doc.game());
            if (!map)
                return out;
            for (const QString &key : doc.keys()) {
                const ordered_json rows = (*map)[key];
                for (const ordered_json &row : rows) {
                    if (!row.is_array() || row.size() < 6 || !row[1].is_string())
                        continue;
                    Printing p;
                    p.set = key.section(u'/', 0, 0);
                    p.cn = key.section(u'/', 1);
                    p.name = QString::fromStdString(row[1].get<std::string>());
                    p.id = row[5].is_string() ? QString::fromStdString(row[5].get<std::string>()) : QString();
                    if (row[3].is_string())
                        p.img = QString::fromStdString(row[3].get<std::string>());
                    if (row[4].is_number())
                        p.price = row[4].get<double>();
                    p.finishes = {u"nonfoil"_s};
                    out << p;
                }
            }
            return out;
        };
        d.livePrice = [this](const QString &) { return live; };
        return d;
    }
};

inline Printing magicPrinting(const QString &name, const QString &set, const QString &cn, std::optional<QString> img)
{
    Printing p;
    p.set = set;
    p.setName = set.toUpper() + u" set"_s;
    p.cn = cn;
    p.id = set + u'-' + cn;
    p.img = std::move(img);
    p.name = name;
    p.finishes = {u"nonfoil"_s, u"foil"_s};
    return p;
}

// What the card page was asked to open, and the copies to leave on its row when it closes.
struct OpenedCards {
    std::vector<CardDetailRequest> requests;
    std::optional<qint64> leaveQty;
};

inline binder_grid::CardDetailOpener recordingOpener(std::shared_ptr<OpenedCards> opened)
{
    return [opened](CardDetailRequest request) -> QCoro::Task<void> {
        if (opened->leaveQty && !request.rows.empty())
            request.rows.front()->setQty(*opened->leaveQty);
        opened->requests.push_back(std::move(request));
        return nothing();
    };
}

inline binder_add_page::Services services(FakeCardData &cards, TimerSource &timers,
    std::shared_ptr<OpenedCards> opened = std::make_shared<OpenedCards>(), binder_add_page::AddGameFlow addGame = {})
{
    binder_add_page::Services s;
    s.data = cards.data();
    s.openCard = recordingOpener(std::move(opened));
    s.timers = &timers;
    s.addGame = addGame ? std::move(addGame)
                        : binder_add_page::AddGameFlow([](QWidget *, QString, binder_add_page::OnAdopted,
                                                           binder_add_page::OnBusy) { return answered(false); });
    return s;
}

}  // namespace tandrel::binder_add_test
