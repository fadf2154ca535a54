// The pickers' widgets: the confirm screen shown over the window, the picker sheet over a sheet
// model, and the version picker of a session row.
#pragma once

#include "app/model/card/entry_versions.h"
#include "app/model/card/model.h"
#include "app/scan_screen/sheets/pickers.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// The confirm screen over the context's window: the added option's index, -1 when refused, none when
// left or when the window went away.
QCoro::Task<std::optional<int>> showVariantConfirm(QWidget *context, VariantConfirmState state);

// The picker sheet. A tap on a variant row opens the confirm screen (through `confirm`) as a pager
// over the reading order from that row; adding an option closes the sheet with its card. The skip row
// and any other way out close it with none. Each variant row shows the candidate's thumbnail, name and
// caption (with its set's year from `sets`), notes an early set's look and the finishes hidden behind
// it (`hiddenFinishNote`; empty: none), and says which one the user chose last time and which one the
// camera suggests.
QCoro::Task<std::optional<CardResult>> showPickerSheet(QWidget *context, std::shared_ptr<PickerSheetModel> sheet,
    std::function<QCoro::Task<std::optional<int>>(VariantConfirmState)> confirm,
    std::function<QList<VariantOption>(const std::vector<CardResult> &, const std::optional<QString> &)> options,
    std::function<std::optional<QString>(const CardResult &)> hiddenFinishNote = {}, nlohmann::ordered_json sets = {});

// A candidate's price on the picker sheet: "$" and two decimals, or "—" and under it, right-aligned in
// at most three lines, why there is no price; a small icon under all of it.
class PickerPriceCell final : public QWidget {
public:
    PickerPriceCell(const CardResult &card, std::optional<double> price, QWidget *parent = nullptr);
    QString priceText() const;
    // The reason line; none when the candidate has a price.
    std::optional<QString> reasonText() const;

private:
    QLabel *_price;
    QLabel *_reason = nullptr;
};

// A candidate's language tag ("JP", "FR", ...); empty and hidden for the languages without one.
class PickerLangTag final : public QWidget {
public:
    explicit PickerLangTag(const CardResult &card, QWidget *parent = nullptr);
    // The tag shown; empty when there is none.
    QString text() const { return _text; }

private:
    QString _text;
};

// The version picker of a session row: nothing unless the versions are a choice; else the heading,
// its line and one segment per version. Choosing another segment hands its row to `onPick`.
class EntryVersionPicker final : public QWidget {
public:
    EntryVersionPicker(const ScanEntry &entry, QList<nlohmann::ordered_json> versionRows,
        std::function<void(const nlohmann::ordered_json &)> onPick, QWidget *parent = nullptr);
    bool isAChoice() const { return _choice; }
    int selected() const { return _selected; }
    // The segment handler (the control calls it on a tap).
    void pick(int index);

private:
    QList<nlohmann::ordered_json> _rows;
    std::function<void(const nlohmann::ordered_json &)> _onPick;
    bool _choice = false;
    int _selected = 0;
};

// The last-card panel's choices block: the version picker of the row when its versions are a choice,
// else an empty box. A picked version is handed to `switchVersion` with the row's number on the next
// turn of the event loop, so the rebuild it causes never deletes the control that is still handling
// the tap.
QWidget *lastCardChoices(const ScanEntry &entry, const entry_versions::PackValueOf &pack,
    std::function<void(qint64 seq, const nlohmann::ordered_json &version)> switchVersion, QWidget *parent = nullptr);

}  // namespace tandrel
