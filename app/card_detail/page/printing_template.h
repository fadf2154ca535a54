// The printing panel of the card page: one printing in one finish and language, with its picture,
// its price and where it comes from, the BUY IT plate to its product page, the PriceCharting line,
// the note on prints priced through their English twin, what the caller puts in, and the price panel.
#pragma once

#include "app/card_detail/prices/price_proto_card.h"
#include "app/market/sale/buy_link.h"
#include "app/model/card/printing.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tandrel {

struct PrintingTemplateArgs {
    QString game;
    Printing printing;
    QString finish = QStringLiteral("nonfoil");
    QString language = QStringLiteral("en");
    // US dollars; none without a price.
    std::optional<double> price;
    std::optional<QString> foilOnlyTag;
    bool showArt = false;
    // The panel's width, for the picture.
    int width = 360;
    // What goes between the price lines and the price panel, in order (taken over).
    QList<QWidget *> body;
    // The panel has no copy editors: the hidden add slot keeps an add button's room above the body.
    bool noEditors = false;
    // Handed on to the price panel (taken over); none without one.
    QWidget *yourValue = nullptr;
    // Of the copy whose near-mint price is the price shown: they tell whether it is PriceCharting's.
    std::optional<QString> tells;
    std::optional<QString> matched;
    // The price panel's state of the record key, kept by the holder across builds; empty: a fresh one.
    std::function<std::shared_ptr<ProtoPriceCardState>(const QString &key)> panelState;
};

class PrintingTemplate final : public QWidget {
public:
    explicit PrintingTemplate(PrintingTemplateArgs args, QWidget *parent = nullptr);

    // The finish itself when it is not "nonfoil" and the printing comes in it alone; else none.
    static std::optional<QString> foilOnlyTag(const QStringList &finishes, const QString &finish);
    // A dark field with the set code in capitals in the middle.
    static QWidget *_staticArtBox(const Printing &printing, int width, int height, QWidget *parent);

    // The tap of the buy plate for the card, or none when it has no product page.
    std::function<void()> _buyTap(const CardResult &card);
    // Opens the address; on a refusal, while the panel is shown, a toast with the address.
    static QCoro::Task<void> _openPriceCharting(QPointer<QWidget> context, QString address);

    const ProtoCard &record() const { return _record; }
    ProtoPriceCard *pricePanel() const { return _panel; }
    // The product page the plate opens; none when it is dimmed.
    const std::optional<QString> &buyAddress() const { return _buyAddress; }

    // The lookups of this run behind the product numbers (the card index's hook, the game packs').
    static buy_link::Lookups installedLookups();

private:
    // The constructor's steps, top to bottom.
    bool _loadRecord();
    void _addArt(QVBoxLayout *column, int w);
    void _addPriceRow(QVBoxLayout *column, bool pcPriced);
    void _addPcRow(QVBoxLayout *column, bool loading);
    void _addNote(QVBoxLayout *column);
    void _addBody(QVBoxLayout *column);
    void _addPanel(QVBoxLayout *column, const ProtoPrices &prices);

    PrintingTemplateArgs _args;
    ProtoCard _record;
    ProtoPriceCard *_panel = nullptr;
    std::optional<QString> _buyAddress;
};

namespace card_detail {

// The room of an add button: an outlined "Add to binder" button ("add-to-binder", 40 px, accent)
// that does nothing, in a slot ("add-to-binder-slot") that is never seen and takes no taps.
QWidget *addToBinderSlot(QWidget *parent = nullptr);

}  // namespace card_detail

}  // namespace tandrel
