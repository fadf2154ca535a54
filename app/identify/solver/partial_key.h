// Half-read Pokémon collector numbers: the number fragments of a line of OCR text, how well a fragment
// fits a printed number form, the Pokédex numbers a title names, and the board of half-read frames seen
// over one card.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tandrel {

// One half-read frame as the scan engine records it. `at` is monotonic microseconds.
struct PartialFrame {
    qint64 at = 0;
    QStringList fragments;
    QString title;  // empty when no title was read
    QString year;  // empty when no year was read
    int serial = 0;
};

namespace partial_key {

// The tokens of `text` that may be a piece of a collector number, in text order.
QStringList partialFragments(const QString &text);
// Why a token is not a collector-number fragment ("pokedex", "year", "body", "level", "hp", "damage"),
// or empty when it may be one. `raw` is the token as split, `cleaned` it without its edge junk.
QString notAnIndex(const QString &raw, const QString &cleaned, const QString &previous, const QString &next,
    const QString &beforePrevious);

// The digit a glyph is most often misread as, or the glyph itself in upper case.
QChar glyphClass(QChar c);
QString classes(const QString &text);
// Number of leading ASCII letters that are not digit look-alikes.
int codeLetters(const QString &text);
QString fragmentClasses(const QString &fragment);
// 0..1: how well `fragment` matches some stretch of `printed`, forgiving glyph confusions.
double fragmentFit(const QString &fragment, const QString &printed);
QSet<QString> numberForms(const QString &text);
std::optional<QString> slashTotal(const QString &text);
bool numTotEqual(const QString &a, const QString &b);
bool fragmentIsDexNumber(const QString &fragment, const QSet<int> &dex);
// The National Pokédex numbers whose species name occurs in the title's words (cached per title).
QSet<int> dexNumbersOfTitle(const QString &title);
QStringList wordsOf(const QString &text);

}  // namespace partial_key

// The half-read frames of the card under the camera and the title and year they agree on.
class PartialBoard final {
public:
    // Frames older than this before the newest frame fall off.
    static constexpr qint64 kWindowMicros = 6000000;

    void observe(const PartialFrame &frame);
    // Resets the board for a new card with its serial (the stare's change count).
    void newCard(int serial)
    {
        reset();
        _serial = serial;
    }
    void reset()
    {
        _frames.clear();
        _lockedAt.reset();
        _lastLockedTitle.reset();
    }
    int serial() const { return _serial; }
    const QList<PartialFrame> &frames() const { return _frames; }
    std::optional<qint64> lockedAt() const { return _lockedAt; }
    std::optional<QString> lockedTitle() const;
    std::optional<QString> lockedYear() const;
    // Microseconds the current title lock has lasted at `now`; zero without a lock.
    qint64 lockedFor(qint64 now) const { return _lockedAt ? now - *_lockedAt : 0; }

    // The value that occurs at least twice and more often than any other, ignoring empty values.
    static std::optional<QString> locked(const QStringList &values);

private:
    QList<PartialFrame> _frames;
    std::optional<qint64> _lockedAt;
    std::optional<QString> _lastLockedTitle;
    int _serial = 0;
};

}  // namespace tandrel
