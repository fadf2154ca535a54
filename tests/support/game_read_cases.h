// The scaffolding the code parser tests share: a read written as one line, and tables of texts with
// the line each must read as.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace tandrel::test {

// What a read's line shows after its key, in the order asked.
enum class ReadShows {
    matched,  // " matched='<matched>'"
    quoted,  // " '<matched>'"
    lang,  // " lang=<printed language or ->"
    rarity,  // " rarity=<rarity or ->"
    mark,  // " mark=<print mark or ->"
    credit,  // " credit=<credit or ->"
    complete,  // " complete" when complete
    completeValue,  // " complete=<0 or 1>"
    starred,  // " starred" when starred
    starredValue,  // " starred=<0 or 1>"
    jp,  // the flags, each shown only when set
    pt,
    ptMaybe,
    healed,
    askOnly,
};

// "none" for no read; else the key and the parts asked for.
inline std::string describeRead(const std::optional<GameRead> &r, std::initializer_list<ReadShows> shows)
{
    if (!r) {
        return "none";
    }
    const auto value = [](const std::optional<QString> &v) { return v ? v->toStdString() : std::string("-"); };
    const auto flag = [](bool on, const char *name) { return on ? std::string(" ") + name : std::string(); };
    std::string line = r->key().toStdString();
    for (const ReadShows part : shows) {
        switch (part) {
        case ReadShows::matched:
            line += " matched='" + r->matched().toStdString() + "'";
            break;
        case ReadShows::quoted:
            line += " '" + r->matched().toStdString() + "'";
            break;
        case ReadShows::lang:
            line += " lang=" + value(r->printedLang());
            break;
        case ReadShows::rarity:
            line += " rarity=" + value(r->rarity());
            break;
        case ReadShows::mark:
            line += " mark=" + value(r->printMark());
            break;
        case ReadShows::credit:
            line += " credit=" + value(r->credit());
            break;
        case ReadShows::complete:
            line += flag(r->complete(), "complete");
            break;
        case ReadShows::completeValue:
            line += " complete=" + std::to_string(r->complete());
            break;
        case ReadShows::starred:
            line += flag(r->starred(), "starred");
            break;
        case ReadShows::starredValue:
            line += " starred=" + std::to_string(r->starred());
            break;
        case ReadShows::jp:
            line += flag(r->jp(), "jp");
            break;
        case ReadShows::pt:
            line += flag(r->pt(), "pt");
            break;
        case ReadShows::ptMaybe:
            line += flag(r->ptMaybe(), "ptMaybe");
            break;
        case ReadShows::healed:
            line += flag(r->healed(), "healed");
            break;
        case ReadShows::askOnly:
            line += flag(r->askOnly(), "askOnly");
            break;
        }
    }
    return line;
}

// A recognised text and the line its read must describe as ("none": no read).
struct ReadCase {
    QString text;
    std::string expected;
};

// Every case of the table through the parser, each failure naming its text.
template <class Parse>
void expectReads(std::span<const ReadCase> cases, Parse parse, std::string (*describe)(const std::optional<GameRead> &))
{
    for (const ReadCase &c : cases) {
        EXPECT_EQ(describe(parse(c.text)), c.expected) << c.text.toStdString();
    }
}

}  // namespace tandrel::test
