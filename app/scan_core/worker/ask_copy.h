// The one-tap chip text that offers a question's candidates.
#pragma once

#include <QString>

namespace tandrel {

enum class AskCopy { oldPrintings, gameVersions, artGroupCard, textPrint };

// The chip text for `count` candidates: a sentence of its own for one, else the count in front.
inline QString askTells(AskCopy copy, int count)
{
    switch (copy) {
    case AskCopy::oldPrintings:
        return count == 1 ? QStringLiteral("1 old printing fits — tap to check the card")
                          : QString::number(count) + QStringLiteral(" old printings — tap the one in hand");
    case AskCopy::gameVersions:
        return count == 1 ? QStringLiteral("One version found — tap to check the card")
                          : QString::number(count) + QStringLiteral(" versions — tap to choose");
    case AskCopy::artGroupCard:
        return count == 1 ? QStringLiteral("One printing of that card — checking the art")
                          : QString::number(count) + QStringLiteral(" printings share that card — checking the art");
    case AskCopy::textPrint:
        break;
    }
    return count == 1 ? QStringLiteral("One card prints that text — tap to check it")
                      : QString::number(count) + QStringLiteral(" cards print that text — tap to choose");
}

}  // namespace tandrel
