// The desktop scanner's tooltips and the order of its floating buttons.
#include "app/scan_screen/controls/scanner_bar.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scanner_bar {

// Adds the key of an action in brackets: "Settings" with a key label "S" becomes "Settings (S)".
// With no lookup function, no label or an empty one, the text comes back unchanged, so no empty
// brackets appear.
QString tipWithKey(const QString &text, const QString &action, const KeyLabel &keys)
{
    const std::optional<QString> label = keys ? keys(action) : std::nullopt;
    if (!label || label->isEmpty())
        return text;
    return text + u" ("_s + *label + u")"_s;
}

QString soundTip(bool muted, const KeyLabel &keys)
{
    // The text tells the present state and not what a click would do. The action name is the
    // lookup key for the label and must match the one the lookup knows.
    return tipWithKey(muted ? u"Scan sounds off"_s : u"Scan sounds on"_s, u"sound"_s, keys);
}

QString clearListTip(const KeyLabel &keys)
{
    return tipWithKey(u"Clear the list"_s, u"clearList"_s, keys);
}

QString settingsTip(const KeyLabel &keys)
{
    return tipWithKey(u"Settings"_s, u"settings"_s, keys);
}

QString singlesTip(const KeyLabel &keys)
{
    return tipWithKey(u"Sell singles: ask each card's sold price"_s, u"singles"_s, keys);
}

QString misreadTip(const KeyLabel &keys)
{
    return tipWithKey(u"Misread"_s, u"misread"_s, keys);
}

QString exportTip(const KeyLabel &keys)
{
    return tipWithKey(u"Export or save the session"_s, u"export"_s, keys);
}

QList<StreamControl> streamControls(bool ripButton, bool breakButton)
{
    QList<StreamControl> controls;
    if (ripButton)
        controls << StreamControl::rip;
    if (breakButton)
        controls << StreamControl::breakBoard;
    // Added in either case, so the list is never empty and this control comes last.
    controls << StreamControl::singles;
    return controls;
}

QList<FloatPiece> floatPieces(bool tradeScanning)
{
    // Trade scanning leaves out the stream controls and the export button.
    if (tradeScanning)
        return {FloatPiece::flag};
    return {FloatPiece::streamControls, FloatPiece::flag, FloatPiece::exportButton};
}

QList<QString> ripControlLabels(bool ripRunning, bool canClosePack)
{
    // Tested first, so canClosePack has no effect until a rip is running.
    if (!ripRunning)
        return {u"Start rip"_s};
    if (canClosePack)
        return {u"Next pack"_s, u"Stop"_s};
    return {u"Stop"_s};
}

}  // namespace tandrel::scanner_bar
