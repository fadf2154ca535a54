// The "still learning" note shown once per newer game, remembered by a marker file in carddata.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

namespace tandrel::learning_note {

// carddata/learning_note_<game>.txt of the data folder.
QString learningNoteMarker(const QString &dataDir, const QString &game);
// True for the games that are still learning (every game but Magic, and the Japanese Pokémon pack)
// while their marker does not exist.
bool shouldShowLearningNote(const QString &dataDir, const QString &game);
// Writes "seen" into the marker (the folder made when missing); false, with `error`, when it could not.
bool markLearningNoteSeen(const QString &dataDir, const QString &game, QString *error = nullptr);
// The note's three paragraphs; `sending`: misread reports are sent rather than kept on the PC.
QStringList learningNoteBody(bool sending);
QString learningNoteTitle(const QString &label);

// Shows the note over `context` once per game: the marker is written first, so a note that could not
// be shown is not offered again. Completes when the note is closed (or at once).
QCoro::Task<void> maybeShowLearningNote(QWidget *context, QString dataDir, QString game, QString label, bool sending);

}  // namespace tandrel::learning_note
