// The price panel of the card page: the raw price history with its range chips and condition button,
// the copy's Your Value block, and two swipeable pages under a headline: Raw (the listing spread, the
// PriceCharting line and the sales count) and Graded (the grading companies and their graded prices).
#pragma once

#include "app/card_detail/prices/proto_history_chart.h"
#include "app/market/prices/comps.h"
#include "app/market/prices/price_panel.h"
#include "app/market/prices/price_proto.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace tandrel {

namespace copy_kind_parts {
class FitText;
}

namespace price_proto_card {

struct TextStyle {
    QFont font;
    QColor colour;
};
// The faint style of the panel's secondary texts: the base text colour at 42 % at `px`.
TextStyle _faint(double px);

// Opens a link in the user's browser; true when the browser took it. The panel's info buttons go
// through it; it starts as buy_link::openTcgplayerProduct.
using LinkOpener = std::function<QCoro::Task<bool>(QString address)>;
LinkOpener &protoOpenLink();

// "Couldn't open a browser. The address is <address>".
QString browserFailedText(const QString &address);

}  // namespace price_proto_card

// A line of runs (text, font, colour) shrunk together until it fits its width.
class FitRuns final : public QWidget {
public:
    struct Run {
        QString text;
        QFont font;
        QColor colour;
        bool tabular = false;
    };
    FitRuns(QList<Run> runs, Qt::Alignment align, QWidget *parent = nullptr);
    QString text() const;
    // The scale the runs are drawn at in the current width (1 when they fit).
    double scale() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _naturalWidth() const;
    QList<Run> _runs;
    Qt::Alignment _align;
};

// The card's TCGplayer listing spread, or a word on why there is none.
class ProtoSpreadLine final : public QWidget {
public:
    ProtoSpreadLine(std::optional<SourceComps> comps, bool loading, QWidget *parent = nullptr);
    QString shownText() const { return _line.text(); }

private:
    price_panel::SpreadLine _line;
};

// The card's PriceCharting price; an info button opens its sold listings when the record has a link
// on the PriceCharting site.
class ProtoPcLine final : public QWidget {
public:
    ProtoPcLine(std::optional<qint64> cents, std::optional<QString> url, QWidget *parent = nullptr);
    // The open task of the info button: on a refusal, while the line is shown, a toast with the address.
    static QCoro::Task<void> open(QPointer<QWidget> line, QString url);
};

// The panel's state: one per card shown (its record key); a rebuilt panel of the same card keeps it.
class ProtoPriceCardState final {
public:
    // The company starts as the grading-company choice of this run.
    explicit ProtoPriceCardState(QString key);
    Q_DISABLE_COPY_MOVE(ProtoPriceCardState)

    const QString &key() const { return _key; }

    // The pager's position as a page fraction; none before it has one.
    const std::optional<double> &pagerPos() const { return _pagerPos; }
    // Moves the pager; true when the page it rounds to changed (the tab index follows it).
    bool setPagerPos(double position);
    // The pager's position clamped to 0..1, or the tab index before it has one.
    double gradedFraction() const;
    int tabIndex() const { return _tabIndex; }

    std::optional<ProtoRange> range;
    QString cond = QStringLiteral("nm");
    std::optional<QString> gradeKey;
    int gradeScroll = 0;
    GradingCompany company() const { return _company; }
    // A new company clears the row choice and the list's scroll and is saved as the user's choice;
    // false (nothing done) for the company already chosen.
    bool pickCompany(GradingCompany company);
    // How many choices were saved (tests).
    int companySaves() const { return _saves; }

    QList<ProtoGradeRow> rows(const ProtoCard &card, const ProtoPrices &prices) const;
    price_panel::Headline headline(const ProtoCard &card, const ProtoPrices &prices) const;
    price_panel::HistoryView history(const ProtoCard &card, const ProtoPrices &prices) const;

private:
    QString _key;
    std::optional<double> _pagerPos;
    int _tabIndex = 0;
    GradingCompany _company;
    int _saves = 0;
};

// The two pages side by side, one page wide, swiped or slid between; its height follows the position.
class ProtoPager final : public QWidget {
public:
    ProtoPager(std::function<void(double)> moved, QWidget *parent = nullptr);
    ~ProtoPager() override;
    void setPages(QWidget *raw, QWidget *graded, int rawHeight, double position);
    double position() const { return _pos; }
    // Moves at once (a swipe does this at every step).
    void setPosition(double position);
    // Slides to the page over 260 ms, easing out.
    void animateTo(int page);
    bool animating() const;
    // Where a running slide ends; none when none runs.
    std::optional<int> slideTarget() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layOut();
    void _watch(QWidget *widget);
    bool _press(QPointF global);
    bool _move(QPointF global, QWidget *over);
    bool _release();

    std::function<void(double)> _moved;
    QPointer<QWidget> _raw, _graded;
    int _rawHeight = 83;
    double _pos = 0;
    QVariantAnimation *_slide = nullptr;
    int _slideTo = 0;
    bool _pressed = false;
    bool _swiping = false;
    QPointF _pressAt;
    double _pressPos = 0;
};

class ProtoPriceCard final : public QWidget {
public:
    ProtoPriceCard(ProtoCard card, ProtoPrices prices, comps::CompsLookup comps, QWidget *yourValue,
        std::shared_ptr<ProtoPriceCardState> state, QWidget *parent = nullptr);
    ~ProtoPriceCard() override;

    ProtoPriceCardState &state() { return *_state; }
    const ProtoPriceCardState &state() const { return *_state; }
    const ProtoCard &card() const { return _card; }
    ProtoPager *pager() const { return _pager; }
    ProtoHistoryChart *chart() const { return _chart; }
    // How often the panel was built (the pager's movement never builds it).
    int builds() const { return _builds; }

    // Applies a condition (as the picker's answer does): the headline follows, and a Graded page
    // slides back to Raw.
    void applyCondition(const QString &cond);
    void _pickCompany(GradingCompany company);
    QCoro::Task<void> _pickCondition();

private:
    void _build();
    void _moved(double position);
    void _showHeadline();
    void _styleTabs();
    QWidget *_history(QWidget *parent);
    QWidget *_rawPage(QWidget *parent);
    QWidget *_gradedPage(QWidget *parent);
    QWidget *_conditionButton(QWidget *parent, int maxWidth);

    ProtoCard _card;
    ProtoPrices _prices;
    comps::CompsLookup _comps;
    QPointer<QWidget> _yourValue;
    std::shared_ptr<ProtoPriceCardState> _state;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ProtoPoints _points;
    QColor _lineColour;

    QVBoxLayout *_column = nullptr;
    QWidget *_historyBox = nullptr;
    QWidget *_tabsRow = nullptr;
    QAbstractButton *_tabRaw = nullptr;
    QAbstractButton *_tabGraded = nullptr;
    QWidget *_dots = nullptr;
    QWidget *_headlineLabel = nullptr;
    copy_kind_parts::FitText *_headlineValue = nullptr;
    QLabel *_headlineSource = nullptr;
    QWidget *_headlineBox = nullptr;
    ProtoPager *_pager = nullptr;
    ProtoHistoryChart *_chart = nullptr;
    QScrollArea *_gradeList = nullptr;
    int _builds = 0;
};

}  // namespace tandrel
