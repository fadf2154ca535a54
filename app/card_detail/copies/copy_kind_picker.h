// The controls that say what kind of copy an owned card is: the copy-kind strip, the copy line with
// its column helpers, and the anchored condition and grade pickers with their snapping grade wheel.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace tandrel {

// The grade picker's answer: both set, the user set that grade; both none, the user chose Raw.
struct CopyGradePick {
    std::optional<QString> company;
    std::optional<QString> grade;
    bool raw() const { return !company && !grade; }
    bool operator==(const CopyGradePick &) const = default;
};

namespace copy_kind_picker {

using ConditionPrice = std::function<std::optional<qint64>(const QString &condition)>;
using GradePrice = std::function<std::optional<qint64>(const QString &company, const QString &grade)>;

// "Near Mint" ... "Damaged"; anything that is none of the five codes reads "Near Mint".
QString conditionLabel(const QString &code);
// The company's grades in ladder order (10, 10b, 10p, 9.5 ... 1) that it may carry.
QStringList copyGradeLadder(const QString &company);
// The wheel's words for a grade: "Black Label", "Pristine 10", else the grade as written.
QString wheelLabel(const QString &grade);
// "Raw", or "Graded  ·  " and the grade's full label for a valid pair.
QString copyGradeButtonLabel(const std::optional<QString> &company, const std::optional<QString> &grade);
// "✦ Etched" for "etched", "✦" for any other finish.
QString foilMark(const QString &finish);

// One copy line as the column helpers measure it: finish none for a non-foil copy.
struct CopyLineRow {
    std::optional<QString> finish;
    QString label;
    QString price;
};
// The label column's share of a line, 0.2 to 0.8, so the labels and prices of a column line up; 4/9
// when nothing has width.
double copyLineLabelShare(const std::vector<CopyLineRow> &rows);
// The same from the widest label and price widths.
double labelShareOf(double labelWidth, double priceWidth);
// The common print-tag column width: 0 without tags, else the widest tag plus 12, at most 96.
int copyLineTagWidth(const QStringList &tags);
int tagColumnWidth(double widestTag);
// "MH3 123"; the number alone when there is no set code or the number already starts with it
// ("OP01-001"); named: the set name (or the upper-case code when it has none), a blank and the number.
QString copyLinePrintTag(const QString &number, const QString &setCode, const QString &setName, bool named = false);

// The strip's column widths for its inner width, never below 0.
struct StripWidths {
    int left = 0;
    int right = 0;
};
StripWidths stripWidths(int innerWidth, bool graded);

// Where the pickers open, in the overlay's coordinates.
QRect conditionPickerBox(const QRect &anchor, const QSize &overlay, int bottomInset = 0);
QRect gradePickerBox(const QRect &anchor, const QSize &overlay, int topInset = 0, int bottomInset = 0);
// The fade-in of both pickers: 140 ms, none when the desktop asks for no motion.
int pickerFadeMs(bool noMotion);
// The control's box in the coordinates of its window, and the window's size.
std::pair<QRect, QSize> _anchorIn(QWidget *context);

// A strip button's face: 34 px high, the label shrunk to fit, an accent look when active, a caret
// after the label unless `caret` is false (the label is centred then).
QAbstractButton *copyKindFace(const QString &label, bool active, bool caret = true, QWidget *parent = nullptr);

// Opens the five conditions at the control; the picked code, none when closed without a pick.
// `priceOf` is asked once per condition before the list shows.
QCoro::Task<std::optional<QString>> showCopyConditionPicker(
    QWidget *context, ConditionPrice priceOf, QString cond, QSet<QString> sourceCodes);
// Opens the grade panel at the control; a pick when Set or Raw was tapped, none when closed otherwise.
QCoro::Task<std::optional<CopyGradePick>> showCopyGradePicker(
    QWidget *context, GradePrice priceOf, std::optional<QString> company, std::optional<QString> grade);

}  // namespace copy_kind_picker

// The wheel's scroll controller: the item it rests on, and the offset while it moves.
class GradeWheelController final {
public:
    explicit GradeWheelController(int firstItem)
        : _item(firstItem)
    {
    }
    int item() const { return _item; }
    void setItem(int item) { _item = item; }

private:
    int _item;
};

// The grade panel's picked company and grade, testable without painting.
class GradePanelState final {
public:
    GradePanelState(std::optional<QString> company, std::optional<QString> grade);

    const QString &co() const { return _co; }
    const QString &grade() const { return _grade; }
    bool wasRaw() const { return _wasRaw; }
    QStringList ladder() const { return copy_kind_picker::copyGradeLadder(_co); }
    GradeWheelController &wheel() { return *_wheel; }
    // False when `code` is the picked company already (nothing changes); else the company, the grade
    // ("10" when the new company cannot carry it) and a fresh controller at its place.
    bool _pickCompany(const QString &code);
    // The wheel's centre item changed; an index outside the ladder is ignored (false).
    bool centreAt(int index);
    CopyGradePick pick() const { return {_co, _grade}; }

private:
    static std::unique_ptr<GradeWheelController> _controllerAt(const QString &co, const QString &grade);
    QString _co;
    QString _grade;
    bool _wasRaw;
    std::unique_ptr<GradeWheelController> _wheel;
};

// A condition button (or, on a graded copy, a Raw chip) beside a grade button.
class CopyKindStrip final : public QWidget {
public:
    using Action = std::function<void(QWidget *context)>;
    CopyKindStrip(QString cond, std::optional<QString> gradeCo, std::optional<QString> grade, Action onCondition,
        Action onGrade, std::function<void()> onRaw, QWidget *parent = nullptr);

    bool graded() const;
    // Shows another kind; the columns slide over 220 ms when the copy turns raw or graded.
    void setKind(QString cond, std::optional<QString> gradeCo, std::optional<QString> grade);
    copy_kind_picker::StripWidths widthsNow() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void _build();
    void _layout();

    QString _cond;
    std::optional<QString> _gradeCo, _grade;
    Action _onCondition, _onGrade;
    std::function<void()> _onRaw;
    QWidget *_left = nullptr;
    QWidget *_right = nullptr;
    QWidget *_caption = nullptr;
    QWidget *_leftButton = nullptr;
    QWidget *_gradeButton = nullptr;
    QVariantAnimation *_slide = nullptr;
    double _t = 1;  // 0: the old kind's widths, 1: the new one's
    bool _fromGraded = false;
};

// One line per owned copy row: print tag, kind label with foil mark, steps, price and trash.
class CopyLine final : public QWidget {
public:
    struct Fields {
        std::optional<QString> printTag;
        int printTagWidth = 0;
        std::function<void()> onPrintTag;
        std::function<void()> onPrintTagHold;
        double labelShare = 4.0 / 9.0;
        QString label;
        std::optional<QString> finish;
        qint64 qty = 1;
        QString price;
        std::optional<bool> selected;
        std::function<void()> onTap;
        std::function<void()> onMinus, onPlus;
        std::function<void()> onTrash;
        QString trashLabel;
    };
    // A line's fields from its measured row, the column's label share and the copies' count; the
    // rest is left for the caller.
    static Fields measuredFields(const copy_kind_picker::CopyLineRow &row, double labelShare, qint64 qty);
    explicit CopyLine(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return _fields; }
    QSize sizeHint() const override { return {320, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Fields _fields;
    double _tintLevel = 0;
};

}  // namespace tandrel
