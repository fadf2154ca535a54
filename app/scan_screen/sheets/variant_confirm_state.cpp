/*
 * Keeps the position among the candidate printings and turns it and the options into the screen's
 * texts. The constructor guarantees at least one option and a valid position, and turnTo()
 * preserves that, so the other methods need no range check.
 */
#include "app/scan_screen/sheets/variant_confirm_state.h"

#include "app/index/card_lookup.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tandrel {

VariantConfirmState::VariantConfirmState(QList<VariantOption> options, int initialIndex, bool numberIsTheQuestion,
    bool nameIsTheQuestion, std::optional<QString> footNote)
    : _options(std::move(options))
    , _initialIndex(0)
    , _numberIsTheQuestion(numberIsTheQuestion)
    , _nameIsTheQuestion(nameIsTheQuestion)
    , _footNote(std::move(footNote))
    , _current(0)
{
    // Must come before the clamp, whose upper bound would be -1 for an empty list, below its lower
    // bound.
    if (_options.isEmpty())
        throw std::invalid_argument("a printing confirm screen needs at least one option");
    // With three options, 5 becomes 2 and -1 becomes 0.
    _initialIndex = std::clamp(initialIndex, 0, static_cast<int>(_options.size()) - 1);
    _current = _initialIndex;
}

void VariantConfirmState::turnTo(int position)
{
    // Unlike the constructor, this does not clamp: a bad position leaves the page as it was.
    if (position >= 0 && position < _options.size())
        _current = position;
}

QString VariantConfirmState::counterText() const
{
    return QString::number(_current + 1) + u" of "_s + QString::number(_options.size());
}

QString VariantConfirmState::refuseLabel() const
{
    return _options.size() == 1 ? u"Not this"_s : u"None of these"_s;
}

QString VariantConfirmState::zoomHint() const
{
    // The name is tested first, so it wins when both flags are set.
    if (_nameIsTheQuestion)
        return u"Pinch to zoom in on the name printed on the card"_s;
    if (_numberIsTheQuestion)
        return u"Pinch to zoom in on the number printed on the card"_s;
    return u"Pinch to zoom in on the border and the corners"_s;
}

QString VariantConfirmState::captionLine(const VariantOption &option)
{
    if (option.card.cn().isEmpty())
        return option.caption;
    return u"#"_s + option.card.cn() + u"  ·  "_s + option.caption;
}

QString VariantConfirmState::priceText(const VariantOption &option)
{
    // Tests for a missing price, not for zero: 0.0 gives "$0.00".
    if (!option.priceUsd)
        return u"—"_s;
    return u"$"_s + QString::number(*option.priceUsd, 'f', 2);
}

std::optional<QString> VariantConfirmState::unpricedCaption(const VariantOption &option)
{
    if (option.priceUsd)
        return std::nullopt;
    // The lookup may be unset; that is treated like a printing without a price row.
    const auto &lookup = CardLookup::priceFor();
    const std::optional<ordered_json> row = lookup ? lookup(option.card.id()) : std::nullopt;
    return card_lookup::unpricedPrintingCaption(row, card_lookup::defaultPrintingFinish(option.card.finishes()));
}

}  // namespace tandrel
