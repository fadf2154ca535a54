// Merging one own binder into another of its game: the question with both binders' previews, the
// refusal lines, the store's merge, the Tray's rows following the cards, and Undo for 6 s; and the
// "Merge with..." sheet that picks the binder to merge into.
#pragma once

#include "app/binders/rules/binder_merge_rules.h"
#include "app/binders/store/binder_store.h"
#include "app/share/share_client.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tandrel {

class CartService;
class KitModal;

enum class BinderMergeFlow { merged, refused, cancelled };

// A strip of a binder's dearest cards, 70 px high; when the tiles do not fit and motion is on they
// loop at 24 px/s (the source's to the right, the destination's to the left) off an elapsed clock.
class BinderPreviewStrip final : public QWidget {
public:
    BinderPreviewStrip(BinderRows entries, bool source, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {320, 70}; }
    bool running() const { return _ticker.isActive(); }
    // One loop's length in px (rows × 58) and the shift of the first tile now.
    double period() const;
    double offset() const { return _offset; }
    // Motion off: the strip stands still (tests, the desktop's setting).
    void setMotionOff(bool off);
    // Places the tiles for the loop's value v in 0..1.
    void placeAt(double v);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _relayout();
    void _tick();
    BinderRows _entries;
    bool _source;
    bool _motionOff;
    std::vector<QWidget *> _tiles;
    int _copies = 0;
    double _offset = 0;
    QTimer _ticker;
    QElapsedTimer _clock;
};

// A binder's name in 14.5 px, at most two lines (the second cut with an ellipsis), and its detail in
// 11 px grey: 8 px beside the name when both fit on one line, else 2 px under it. The name and detail
// are the labels keyed key + "-name" and key + "-detail".
class AskNameLine final : public QWidget {
public:
    AskNameLine(const QString &name, const QString &detail, const QString &key, QWidget *parent = nullptr);
    // The name's lines at `width` and whether the detail stands beside it.
    struct Laid {
        QStringList nameLines;
        bool detailBeside = false;
        int height = 0;
    };
    Laid laidAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return laidAt(width).height; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _name;
    QString _detail;
    QLabel *_nameLabel;
    QLabel *_detailLabel;
};

namespace binder_merge {

// The user's own shares that have not expired; a list that cannot be read counts as none.
using MySharesSource = std::function<QCoro::Task<std::vector<MyShare>>()>;

struct MergeServices {
    MySharesSource myShares;
    CartService *tray = nullptr;
    // Throws std::invalid_argument naming a missing one.
    void require() const;
};

// The program's own: the share client's record and the Tray.
MergeServices defaultMergeServices();

// "Can't merge: A is shared (ABCD-1234). Stop sharing it first, then merge." for the first of the
// shares made of the source; empty when none is.
QString mergeSharedLine(const Binder &source, const std::vector<MyShare> &shares);

// Checks, refuses a shared source, asks, merges, repoints the Tray and offers Undo. Lines after the
// question show on the window's root overlay even when `context` has closed meanwhile.
QCoro::Task<BinderMergeFlow> offerBinderMerge(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    std::shared_ptr<Binder> destination, MergeServices services);

// The merge question; true only for the yes answer.
QCoro::Task<bool> showBinderMergeConfirm(QWidget *context, std::shared_ptr<Binder> destination,
    std::shared_ptr<Binder> source, QString link = QStringLiteral("goes into"), QString sentence = {},
    QString title = QStringLiteral("Merge these binders?"), QString yesLabel = QStringLiteral("Yes, merge"));

// One binder row of a pick sheet: its name over "3 cards  ·  $12.40+", `hint` for assistive
// technology, keyed keyPrefix + "-" + its id; a tap closes the sheet with `pick`.
QWidget *mergeWithRow(KitModal &sheet, Binder &target, const QString &hint, const QString &keyPrefix, QVariant pick);
// A pick sheet's header: the title (keyPrefix + "-header") and a close button ("Cancel", keyPrefix +
// "-cancel") that closes the sheet with nothing.
void sheetHeaderWithCancel(QVBoxLayout &header, const QString &title, const QString &keyPrefix);
// A pick sheet's body: a box keyed `key` holding a column of rows 8 apart, handed back in `column`.
QWidget *sheetColumn(const QString &key, QVBoxLayout *&column);
// One mergeWithRow per candidate, in order, each picking its index; `hint` words a row's assistive hint.
void addCandidateRows(KitModal &sheet, QVBoxLayout &column, const BinderList &candidates,
    const std::function<QString(const Binder &)> &hint, const QString &keyPrefix);
// A label of plain text (outside names are never read as markup), wrapping, in this font and colour.
QLabel *plainMergeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

// "Merge A with...": the binder picked, or null when closed without a pick.
QCoro::Task<std::shared_ptr<Binder>> showMergeWithSheet(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder);

}  // namespace binder_merge
}  // namespace tandrel
