// The printing confirm screen without its widgets: one candidate printing per page, the counter, the
// button labels and the texts of one page, and the answer (the position confirmed, -1 for none).
#pragma once

#include "app/model/card/card_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

// One candidate printing as the scanner screen offers it.
struct VariantOption {
    CardResult card;
    // The set name, then "  ·  " and the release year when the set list knows it.
    QString caption;
    // Lines joined by line breaks; none when there is nothing to say.
    std::optional<QString> note;
    std::optional<double> priceUsd;
};

class VariantConfirmState final {
public:
    // `options` must hold at least one option; `initialIndex` is clamped into them.
    VariantConfirmState(QList<VariantOption> options, int initialIndex = 0, bool numberIsTheQuestion = false,
        bool nameIsTheQuestion = false, std::optional<QString> footNote = std::nullopt);

    const QList<VariantOption> &options() const { return _options; }
    int initialIndex() const { return _initialIndex; }
    bool numberIsTheQuestion() const { return _numberIsTheQuestion; }
    bool nameIsTheQuestion() const { return _nameIsTheQuestion; }
    const std::optional<QString> &footNote() const { return _footNote; }

    int current() const { return _current; }
    // Turning to a page; a position outside the options is ignored.
    void turnTo(int position);

    static QString title() { return QStringLiteral("Is this the one?"); }
    // "2 of 3".
    QString counterText() const;
    // "Not this" with one option, "None of these" with more.
    QString refuseLabel() const;
    static QString confirmLabel() { return QStringLiteral("Add this one"); }
    // The answers: the position in view, or -1 when the user refused every option.
    int confirm() const { return _current; }
    static int refuse() { return -1; }

    // The texts of one page.
    QString zoomHint() const;
    static QString captionLine(const VariantOption &option);
    // "$" and two decimals, or "—".
    static QString priceText(const VariantOption &option);
    // Why there is no price, ending in " for this printing"; none when the option has a price.
    static std::optional<QString> unpricedCaption(const VariantOption &option);

private:
    QList<VariantOption> _options;
    int _initialIndex;
    bool _numberIsTheQuestion;
    bool _nameIsTheQuestion;
    std::optional<QString> _footNote;
    int _current;
};

}  // namespace tandrel
