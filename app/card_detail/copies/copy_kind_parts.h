// Small painted pieces the copy-kind strip, line and pickers share: one line of text shrunk to fit,
// and a tappable box with an accent look.
#pragma once

#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

namespace tandrel::copy_kind_parts {

// One line of plain text in a font, shrunk (never grown) until it fits the widget's width; optional
// tabular digits. Its text is its spoken name unless one is set.
class FitText final : public QWidget {
public:
    FitText(
        QString text, QFont font, QColor colour, Qt::Alignment align, QWidget *parent = nullptr, bool tabular = false);
    const QString &text() const { return _text; }
    QColor colour() const { return _colour; }
    const QFont &baseFont() const { return _font; }
    // The font size the text is drawn at in the current width.
    double fittedPx() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _widthAt(const QFont &f) const;
    QString _text;
    QFont _font;
    QColor _colour;
    Qt::Alignment _align;
    bool _tabular;
    // Text and font never change: the measures are taken once, the fit once per width (a page's
    // repaints while something moves would otherwise measure every line again and again).
    mutable std::optional<QSize> _hint;
    mutable int _fitFor = -1;
    mutable double _fitPx = 0;
    mutable double _fitWidth = 0;
};

// The face of a box: fill, border and corner radius, painted under the children.
struct BoxLook {
    QColor fill;
    QColor border;
    double radius = 4;
};
BoxLook accentLook();
BoxLook plainLook();

// A box of a look under its children (the print tag's chip).
class FilledBox final : public QWidget {
public:
    FilledBox(BoxLook look, QWidget *parent = nullptr)
        : QWidget(parent)
        , _look(look)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    BoxLook _look;
};

// A button drawn as a box under its child layout; a tap runs the action. Checkable only so that
// screen readers hear the marked one as selected; a tap never changes it.
class BoxButton final : public QAbstractButton {
public:
    BoxButton(BoxLook look, std::function<void()> onTap, QWidget *parent = nullptr);
    void setLook(BoxLook look);
    void setMarked(bool on);
    const BoxLook &look() const { return _look; }

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override { }

private:
    BoxLook _look;
};

}  // namespace tandrel::copy_kind_parts
