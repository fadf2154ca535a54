// What the scanner page shows of its card data: the new-cards banner and the pack offers' dialog.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace tandrel {

class CardDataUpdates;
class GamePacks;
class LangPacks;
class ScannerPageState;

// The banner at the top of the page: a dark green ground, teal text, a new-releases mark and one
// button "nice" that hides it.
class NewCardsBanner final : public QWidget {
public:
    NewCardsBanner(std::function<void()> onNice, QWidget *parent = nullptr);
    void setLine(const QString &line);
    QString line() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *_text;
};

namespace card_data_ui {

// A pack offer's dialog with "Not now" and "Download"; true only for "Download".
QCoro::Task<bool> askPackNudge(QWidget *context, QString title, QString text);

// Fills the page state's card-data neighbours that live on screen (the download question, the
// toasts, the game sheet, the gate dialog, the pack offers) and the stores it reads; slots already
// filled are kept.
void wirePage(
    QWidget *page, ScannerPageState &state, GamePacks *gamePacks, LangPacks *langPacks, CardDataUpdates *updates);

}  // namespace card_data_ui

}  // namespace tandrel
