// The bands that name a card apart from its printed code: the Pokemon title band, read from the
// frame's zone read or cut from the kept frame, and the name lines the narrowing steps take.
#pragma once

#include "app/identify/pack_name_index.h"
#include "app/readers/line_conf.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace tandrel {

class ScanCore;
struct ScanFrame;

class BandReads final {
public:
    explicit BandReads(ScanCore &core) : _core(core) {}

    // The lines that name the card in this frame; empty without a zone or whole-card read.
    std::vector<LineConf> narrowNameLines() const;
    // The title text of this frame, with the name it holds noted on the frame read; none when there
    // is no title to read. Each missing input logs one "title: ..." line.
    QCoro::Task<std::optional<QString>> pokemonTitle();
    // The title candidates of the frame's title band (all lines joined first, then each line), none
    // without a band box or crop.
    QCoro::Task<std::optional<QStringList>> titleBand(ScanFrame frame);
    // The lines of the kept frame's title band, one by one; none without a kept frame, band or crop.
    QCoro::Task<std::optional<QStringList>> keptTitleBand();

private:
    std::vector<LineConf> vocabularyTitle() const;
    std::optional<LineConf> titleConfOf(const PackNameRead &read) const;
    std::optional<LineConf> confOfLine(const QString &text) const;

    ScanCore &_core;
};

}  // namespace tandrel
