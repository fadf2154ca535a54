// Conditions, grades and the copy-kind key.
#include "app/model/card/copy_kind.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::copy_kind {

const QStringList &conditions()
{
    static const QStringList list {u"nm"_s, u"lp"_s, u"mp"_s, u"hp"_s, u"dmg"_s};
    return list;
}

const QStringList &gradeCompanies()
{
    static const QStringList list {u"psa"_s, u"bgs"_s, u"cgc"_s, u"sgc"_s, u"tag"_s, u"ace"_s};
    return list;
}

const QStringList &grades()
{
    // "10b" and "10p" are grade codes of their own beside "10"; validGrade ties each of them to
    // one company.
    static const QStringList list {u"10"_s, u"10b"_s, u"10p"_s, u"9.5"_s, u"9"_s, u"8.5"_s, u"8"_s, u"7.5"_s, u"7"_s,
        u"6"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"1"_s};
    return list;
}

bool validCondition(const QString &value)
{
    return conditions().contains(value);
}

bool validGrade(const std::optional<QString> &company, const std::optional<QString> &grade)
{
    // The two presence checks come first, so that neither optional is dereferenced while empty.
    if (!company || !grade || !gradeCompanies().contains(*company) || !grades().contains(*grade)) {
        return false;
    }
    if (*grade == u"10b"_s) {
        return *company == u"bgs"_s;
    }
    if (*grade == u"10p"_s) {
        return *company == u"cgc"_s;
    }
    return true;
}

// Must agree with copyKindKey for every input: a change to the rules of one has to be made in the
// other.
bool hasKindKey(const QString &condition, const std::optional<QString> &company, const std::optional<QString> &grade)
{
    if (validGrade(company, grade)) {
        return true;
    }
    return condition != u"nm"_s && validCondition(condition);
}

QString copyKindKey(
    const QString &condition, const std::optional<QString> &company, const std::optional<QString> &grade)
{
    // A raw near-mint copy, the most common by far: nothing to look up or build.
    if (!company && condition == u"nm"_s) {
        return {};
    }
    // A valid grade outranks the condition: "lp" with "psa" and "9" gives "g:psa9". An incomplete
    // or unknown grade is ignored and the condition decides, so "lp" with "psa" and no grade gives
    // "c:lp".
    if (validGrade(company, grade)) {
        return u"g:"_s + *company + *grade;
    }
    if (validCondition(condition) && condition != u"nm"_s) {
        return u"c:"_s + condition;
    }
    return {};
}

QString gradeCompanyLabel(const QString &company)
{
    return company.toUpper();
}

// Nothing is validated here: "10b" and "10p" choose their wording whatever the company is, so
// callers should pass a pair that validGrade accepts.
QString gradeLabel(const QString &company, const QString &grade)
{
    const QString label = gradeCompanyLabel(company);
    if (grade == u"10b"_s) {
        return label + u" Black Label"_s;
    }
    if (grade == u"10p"_s) {
        return label + u" Pristine 10"_s;
    }
    return label + u' ' + grade;
}

std::optional<QString> gradeTierOf(const std::optional<QString> &company, const std::optional<QString> &grade)
{
    if (!validGrade(company, grade)) {
        return std::nullopt;
    }
    const QString &g = *grade;
    // A plain 10 keeps its company in the tier, as in "psa10", whereas grades below it share one
    // tier across companies.
    if (g == u"10"_s) {
        return *company + u"10"_s;
    }
    if (g == u"10b"_s) {
        return u"bgs10b"_s;
    }
    if (g == u"10p"_s) {
        return u"cgc10p"_s;
    }
    if (g == u"9.5"_s) {
        return u"g9_5"_s;
    }
    // 8.5 and 7.5 fall into the tier of the whole grade beneath them, while 9.5 has a tier of its
    // own.
    if (g == u"8.5"_s) {
        return u"g8"_s;
    }
    if (g == u"7.5"_s) {
        return u"g7"_s;
    }
    // Only the whole grades from 9 down to 1 get this far, so "6" gives "g6".
    return u"g"_s + g;
}

// Tests only for the three 10s; an unknown grade also gives true.
bool gradeIsAnyCompany(const QString &grade)
{
    return grade != u"10"_s && grade != u"10b"_s && grade != u"10p"_s;
}

QString finishWord(const QString &finish)
{
    if (finish == QStringLiteral("foil"))
        return QStringLiteral("Foil");
    if (finish == QStringLiteral("etched"))
        return QStringLiteral("Etched");
    return QStringLiteral("Non-foil");
}

}  // namespace tandrel::copy_kind
