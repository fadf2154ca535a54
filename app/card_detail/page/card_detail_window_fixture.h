// The card page in the real shell window: binder rows and printings made for a test, and a fixture
// that opens the page over the running window as the program's openers do.
#pragma once

#include "app/card_detail/page/card_detail_screen.h"
#include "app/collection/tab/card_detail_opener.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/market/cart/cart_service.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/sprite_loop.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QTest>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel::card_detail_window_test {

using namespace Qt::Literals::StringLiterals;

struct Row {
    QString name = u"Ral"_s;
    QString set = u"mh3"_s;
    QString setName = u"Horizons"_s;
    QString cn = u"1"_s;
    std::optional<double> price = {};
    qint64 qty = 1;
    QString cond = u"nm"_s;
    std::optional<QString> co = {};
    std::optional<QString> grade = {};
    QList<double> sold = {};
    bool picture = true;
};

inline std::shared_ptr<BinderEntry> row(const Row &r)
{
    BinderEntryInit init;
    init.qty = r.qty;
    init.cond = r.cond;
    init.gradeCo = r.co;
    init.grade = r.grade;
    init.sold = r.sold;
    const QString id = r.set + u"-"_s + r.cn + u"-"_s + r.name;
    std::optional<QString> img;
    if (r.picture)
        img = u"https://cards.example/large/"_s + id + u".png"_s;
    return std::make_shared<BinderEntry>(CardResult(r.name, r.set, r.setName, r.cn, id, QString(), u"binder"_s, img,
                                             std::nullopt, CardResult::defaultFinishes(), u"en"_s),
        u"mtg"_s, r.price, init);
}

inline Printing print(const QString &set, const QString &setName, const QString &cn, std::optional<double> price)
{
    Printing p;
    p.set = set;
    p.setName = setName;
    p.cn = cn;
    p.id = set + u"-"_s + cn + u"-Ral"_s;
    p.name = u"Ral"_s;
    p.price = price;
    p.finishes = {u"nonfoil"_s};
    return p;
}

// The view classes carry no meta-object of their own: found by their keys.
template <class T> T *named(QObject *in, const QString &key)
{
    return in ? dynamic_cast<T *>(in->findChild<QWidget *>(key)) : nullptr;
}

inline CardDetailScreen *cardPage(QObject *in)
{
    return named<CardDetailScreen>(in, u"card-detail"_s);
}

class FakeCart final : public card_detail::RequestCartLink {
public:
    qint64 add(const QString &) override { return 1; }
    qint64 addEntries(const BinderRows &rows) override { return qint64(rows.size()); }
};

class CardDetailWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    CardDetailWindowTest()
        : ShellWindowFixture(Options {.captureLog = false})
    {
    }
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
        card_detail_opener::install(*store);
        store->addSaveListener([this] { ++saves; });
    }
    void TearDown() override
    {
        card_detail_opener::uninstall();
        ShellWindowFixture::TearDown();
        sprite_loop::setMotionSignals({});
    }
    // The picture of every row is at hand, so no page waits for the network.
    void pictures(const BinderRows &rows)
    {
        for (const auto &r : rows) {
            if (!r->card().img())
                continue;
            QImage picture(244, 340, QImage::Format_RGB32);
            picture.fill(QColor(60 + int(qHash(r->card().id()) % 120), 90, 150));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            ThumbCache::put(*r->card().img(), bytes);
        }
    }
    // Waits until no picture shown in `in` is still coming (each shows its art or its fallback).
    static bool picturesShown(QWidget *in)
    {
        return test::waitUntilQt(
            [in] {
                for (QWidget *w : in->findChildren<QWidget *>()) {
                    auto *art = dynamic_cast<TdArt *>(w);
                    if (art && art->isVisible() && art->phase() == TdArt::Phase::loading)
                        return false;
                }
                return true;
            },
            10000);
    }
    CardDetailScreen *page()
    {
        CardDetailScreen *found = nullptr;
        test::waitUntilQt([&] { return (found = cardPage(app.get())) && found->isVisible(); }, 3000);
        return found;
    }
    // Opens the page over the running window as an opener does.
    CardDetailScreen *openOver(CardDetailArgs args)
    {
        if (!app)
            startWindow(1280, 800);
        QCoro::connect(CardDetailScreen::open(app.get(), std::move(args)), app.get(), [] {});
        return page();
    }
    QString text(QWidget *in, const QString &key)
    {
        auto *label = in->findChild<QLabel *>(key);
        return label ? label->text() : QString();
    }
    void settle() { EXPECT_TRUE(test::settled(*app)); }
    // A user's tap on a print tile: on its press-and-hold when it has one, else on the tile.
    void tapTile(QWidget *in, const QString &tileKey)
    {
        test::landPosted();
        auto *tile = in ? in->findChild<QWidget *>(u"printing-row-"_s + tileKey) : nullptr;
        ASSERT_NE(tile, nullptr) << tileKey.toStdString();
        QWidget *target = tile;
        for (QWidget *child : tile->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->geometry() == tile->rect() && child->isVisible()
                && !child->testAttribute(Qt::WA_TransparentForMouseEvents))
                target = child;
        }
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        test::landPosted();
    }
    int saves = 0;
};

// A share that offers each row's copies `offered` times, counting what was asked for.
class OfferedCart final : public card_detail::RequestCartLink {
public:
    explicit OfferedCart(qint64 offered)
        : _offered(offered)
    {
    }
    qint64 add(const QString &rowKey) override
    {
        if (_asked.value(rowKey) >= _offered)
            return 0;
        _asked[rowKey] += 1;
        return 1;
    }
    qint64 addEntries(const BinderRows &copies) override
    {
        qint64 added = 0;
        for (const auto &copy : copies) {
            const QString key = binders::entryKey(*copy);
            const qint64 room = std::max<qint64>(0, std::min(copy->qty(), _offered - _asked.value(key)));
            _asked[key] += room;
            added += room;
        }
        return added;
    }

private:
    qint64 _offered;
    QHash<QString, qint64> _asked;
};

// The card page with a Tray of the test's own, and the toast on screen.
class CardTrayWindowTest : public CardDetailWindowTest {
protected:
    void SetUp() override
    {
        CardDetailWindowTest::SetUp();
        tray = std::make_unique<CartService>(
            [path = trayDir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    }
    void TearDown() override
    {
        theme::tdToastDismiss();
        CardDetailWindowTest::TearDown();
    }
    QString toast()
    {
        TdToastView *view = theme::currentToast();
        return view ? view->spec().text : QString();
    }
    qint64 trayCopies() const
    {
        qint64 n = 0;
        for (const auto &r : tray->rows())
            n += r->qty();
        return n;
    }

    test::TempDir trayDir;
    std::unique_ptr<CartService> tray;
};

}  // namespace tandrel::card_detail_window_test

#pragma GCC diagnostic pop
