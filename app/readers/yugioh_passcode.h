// The Yu-Gi-Oh passcode reader's answer and the card name of a printed key.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

class JsonMap;

// What the passcode read of a frame resolved to.
struct PasscodeResolution {
    // The chosen printing's key; none when the printing is left open.
    std::optional<QString> key = {};
    // The eight digits resolved.
    QString passcode = {};
    // Every printing carrying the passcode (ranked when no key was chosen).
    QStringList printings = {};
    // The set code read is itself one of the printings.
    bool codeMatched = false;
    // Text for the repair note; empty when there is nothing to say.
    QString note = {};
    // The set code read when that printing is missing from the card list and another stands in.
    std::optional<QString> printedCode = {};

    bool operator==(const PasscodeResolution &) const = default;
};

namespace yugioh_passcode {

// The card name (row value 1) of the key's first row; "" when the pack has no usable row for it.
QString yugiohCardName(const JsonMap &pack, const QString &key);

// Resolves the card by the passcode printed in the text. The reader of passcodes is not part of this
// program yet, so no passcode is ever resolved: the answer is always none.
std::optional<PasscodeResolution> yugiohPasscodeResolve(const QString &text, const std::optional<QString> &readKey,
    const JsonMap &pack, const std::optional<QString> &priorKey);

}  // namespace yugioh_passcode
}  // namespace tandrel
