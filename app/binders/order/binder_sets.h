// The sets of a binder for its show/hide sets sheet (key, label, codes, copies, value), their order
// and find, and the row filter of the binder page: hidden sets dropped, the search text matched in
// order against each row's remembered search text.
#pragma once

#include "app/binders/order/binder_shelves.h"
#include "app/binders/store/binders.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include <vector>

namespace tandrel {

// One set of a binder.
struct BinderSetFact {
    QString key;
    // The first non-empty trimmed set name of its rows, else the first row's set code in upper case.
    QString label;
    // Distinct upper-case set codes, ascending as plain strings.
    QStringList codes;
    qint64 count = 0;
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
};

// What the sets of a binder read of one row, copied out on the UI thread so that the sets can be
// worked out on any thread.
struct BinderSetRow {
    bool slab = false;
    // Trimmed.
    QString setName;
    QString set;
    qint64 qty = 0;
    std::optional<double> price;
};

namespace binder_sets {

// The search fold the row filter and the sheet's find use (the program's text-search fold: lower-case
// letters and digits with single spaces). Given by the caller, as this area sits below the index.
using TextFold = QString (*)(const QString &text);

// One fact per set key, in the order each key first occurs among the rows.
std::vector<BinderSetFact> binderSetFacts(const BinderRows &rows, const BinderShelfResolver &resolver);
// The same from the rows' copied parts. Any thread.
std::vector<BinderSetFact> binderSetFactsOf(const std::vector<BinderSetRow> &rows, const BinderShelfResolver &resolver);
// A row's parts. UI thread (the price comes from the price hooks).
BinderSetRow binderSetRow(BinderEntry &row);
// The resolver over the rows' parts.
BinderShelfResolver binderSetResolver(const std::vector<BinderSetRow> &rows);
// A new list: A to Z by lower-case label, or most cards first with ties A to Z.
std::vector<BinderSetFact> sortBinderSetFacts(std::vector<BinderSetFact> facts, bool byCount);
// The facts whose folded label and codes hold the find text's terms in order; all for no terms.
std::vector<BinderSetFact> findBinderSetFacts(
    const std::vector<BinderSetFact> &facts, const QString &find, TextFold fold);

// The fold's terms: split at spaces; empty for an empty fold.
QStringList searchTermsOf(const QString &text, TextFold fold);
// Every term found in `text`, each after the end of the one before.
bool termsInOrder(const QString &text, const QStringList &terms);

// The folded card name, set name and set code, remembered on the row after the first call.
const QString &binderRowSearchText(const BinderEntry &row, TextFold fold);
// The terms in the row's search text; a row without a set name also by the key it was shelved under.
bool binderRowMatches(
    const BinderEntry &row, const QStringList &terms, const BinderShelfResolver &resolver, TextFold fold);
// Whether a row's set is not hidden and the row holds the search terms. UI thread (the row remembers
// its search text).
bool binderRowPasses(const BinderEntry &row, const QStringList &terms, const QSet<QString> &hidden,
    const BinderShelfResolver &resolver, TextFold fold);
// The rows whose set is not hidden and that match the search text, in order.
BinderRows filterBinderRows(const BinderRows &rows, const QString &search, const QSet<QString> &hidden,
    const BinderShelfResolver &resolver, TextFold fold);

// The strip's line: h + " of " + m + " set"/" sets" + " hidden  ·  " (the "Show all" follows).
QString hiddenStripText(qint64 hidden, qint64 sets);
// The page's line when no row passes and a search was typed.
QString noMatchText(const QString &search, bool someHidden);

}  // namespace binder_sets
}  // namespace tandrel
