// The desktop's side of tandrel: links: the program's entry in the user's applications folder, its
// Exec line pointing at this very program, and the program named the scheme's default handler.
#pragma once

#include <QString>

namespace tandrel::link_handler_entry {

// The entry's file name in the applications folder and in mimeapps.list.
inline constexpr char kEntryName[] = "tandrel.desktop";
inline constexpr char kScheme[] = "x-scheme-handler/tandrel";

// The shipped entry (runner/tandrel.desktop) with its Exec line running `program` on the link: the path
// quoted and escaped as desktop entries ask, so spaces, quotes, `$` and `%` in it survive. None (empty)
// for a path a desktop entry cannot hold (a line break or a relative path).
QString entryFor(const QString &program);

// `mimeapps` (the text of a mimeapps.list, possibly empty) with this program the tandrel: scheme's default,
// every other line kept as it was. A default the user set to another program is left alone: the
// text comes back unchanged.
QString withDefaultHandler(const QString &mimeapps);

struct Folders {
    // $XDG_DATA_HOME/applications (~/.local/share/applications) and $XDG_CONFIG_HOME (~/.config).
    QString applications;
    QString config;
    // The folders of the user's environment.
    static Folders ofUser();
};

// Writes the entry and the default when they are not already so, each through the atomic write (a kill
// leaves the old file or the new one). False with `error` filled when a file could not be written; what
// was already right stays.
bool install(const QString &program, const Folders &folders, QString *error = nullptr);

}  // namespace tandrel::link_handler_entry
