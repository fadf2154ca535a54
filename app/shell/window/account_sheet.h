// The account sheet: where the collection lives and that nothing backs it up, the changelog, the update
// check and everyone's running count of scanned cards.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QVBoxLayout;

namespace tandrel {

class TdRow;

namespace account_sheet {

// The count with commas between groups of three digits, "card" or "cards", and " scanned with Tandrel".
QString scanTotalTitle(qint64 count);

// What the changelog row opens (the what's-new dialog at once, over the given window); empty: the row
// has no action.
std::function<void(QWidget *context)> &changelogDoor();

}  // namespace account_sheet

// The round account button of the top bar: a small person on the raised surface; a tap runs the action.
class AccountButton final : public QAbstractButton {
public:
    explicit AccountButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {kSize, kSize}; }

    static constexpr int kSize = 38;

protected:
    void paintEvent(QPaintEvent *) override;
};

struct AccountActions {
    std::function<void()> changelog;
    std::function<void()> checkUpdates;
};

class AccountSheetBody final : public QWidget {
public:
    AccountSheetBody(AccountActions actions, std::optional<qint64> total, QWidget *parent = nullptr);

    // Shows the scan-total row for a known count, none while it is empty.
    void setTotal(std::optional<qint64> total);
    // The scan-total row; null while no total is known.
    QWidget *totalRow() const { return _total; }
    TdRow *row(const QString &title) const;

    // One row: an accent icon, the title and the dimmed subtitle under it.
    TdRow *_row(const QString &icon, const QString &title, const QString &subtitle, std::function<void()> onTap = {});

private:
    AccountActions _actions;
    QVBoxLayout *_column = nullptr;
    QWidget *_total = nullptr;
    QString _totalTitle;
    std::map<QString, TdRow *> _rows;
};

namespace account_sheet {

// The sheet's body over everyone's scan total as the report knows it now, following its changes
// for as long as the body lives.
AccountSheetBody *scanTotalBody(AccountActions actions, QWidget *parent = nullptr);

// Shows the sheet over the window of `context`; it closes like every sheet of the kit.
void openAccountSheet(QWidget *context);

}  // namespace account_sheet

}  // namespace tandrel
