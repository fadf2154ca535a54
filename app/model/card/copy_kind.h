// Conditions, grading companies and grades of a physical copy, the copy-kind key and grade labels.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::copy_kind {

// In display order; "nm" is the condition of every new copy.
const QStringList &conditions();
const QStringList &gradeCompanies();
const QStringList &grades();

bool validCondition(const QString &value);

// Both present, known, and "10b" only with "bgs", "10p" only with "cgc". Codes are lower case.
bool validGrade(const std::optional<QString> &company, const std::optional<QString> &grade);

// "g:<company><grade>" for a graded copy, "c:<condition>" for a valid condition other than "nm",
// else "" (a near-mint raw copy, or anything not valid).
QString copyKindKey(
    const QString &condition, const std::optional<QString> &company, const std::optional<QString> &grade);

// Whether copyKindKey would give a key (not ""), without building it.
bool hasKindKey(const QString &condition, const std::optional<QString> &company, const std::optional<QString> &grade);

// The company code in upper case.
QString gradeCompanyLabel(const QString &company);

// "PSA 10", "BGS Black Label", "CGC Pristine 10", "SGC 9.5".
QString gradeLabel(const QString &company, const QString &grade);

// A copy's finish in words: "Foil", "Etched", else "Non-foil".
QString finishWord(const QString &finish);

// The price tier of a graded copy ("psa10", "bgs10b", "cgc10p", "g9_5", "g8" ...); none unless validGrade.
std::optional<QString> gradeTierOf(const std::optional<QString> &company, const std::optional<QString> &grade);

// False for the 10s, which are priced per company; true for every other grade.
bool gradeIsAnyCompany(const QString &grade);

}  // namespace tandrel::copy_kind
