// Number line, number token and code digit confidences, repaired fields and the report lines.
#include "app/readers/lines/conf_report.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace conf_report {

namespace {

// The number's digits without leading zeros; none when nothing is left.
std::optional<QString> digitsOf(const QString &number)
{
    QString d;
    for (QChar c : number) {
        if (c >= u'0' && c <= u'9')
            d += c;
    }
    qsizetype i = 0;
    while (i < d.size() && d[i] == u'0')
        ++i;
    d = d.mid(i);
    if (d.isEmpty())
        return std::nullopt;
    return d;
}

const QRegularExpression &pairAfter()
{
    static const QRegularExpression re(u"^\\s*/\\s*[0-9]"_s);
    return re;
}

const QRegularExpression &modifierAfter()
{
    static const QRegularExpression re(u"^\\s*[+×]"_s);
    return re;
}

bool asciiLetterOrDigit(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

struct Occurrence {
    qsizetype start = 0;
    qsizetype end = 0;
    bool leadingZeros = false;
};

std::vector<Occurrence> occurrences(const QString &text, const QString &digits)
{
    const QRegularExpression re(u"(?<![0-9])(0*)"_s + digits + u"(?![0-9])"_s);
    std::vector<Occurrence> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.capturedStart(0), m.capturedEnd(0), m.capturedLength(1) > 0});
    }
    return out;
}

int plainScore(const QString &text, const Occurrence &o)
{
    static const QString modifiersBefore = u"xX×+-−"_s;
    if (o.start > 0 && modifiersBefore.contains(text[o.start - 1]))
        return 0;
    const QString after = text.mid(o.end);
    if (modifierAfter().match(after).hasMatch())
        return 0;
    if (pairAfter().match(after).hasMatch())
        return 3;
    return o.leadingZeros ? 2 : 1;
}

int codeScore(const QString &text, const Occurrence &o)
{
    if (o.start >= 2 && text[o.start - 1] == u'-' && asciiLetterOrDigit(text[o.start - 2])) {
        const QString after = text.mid(o.end);
        if (!modifierAfter().match(after).hasMatch() && !pairAfter().match(after).hasMatch())
            return 4;
    }
    return plainScore(text, o);
}

// The per-character confidences, one per character and all finite; else none.
const std::vector<double> *perCharOf(const LineConf &line)
{
    if (!line.perChar || qsizetype(line.perChar->size()) != line.text.size())
        return nullptr;
    if (!std::all_of(line.perChar->begin(), line.perChar->end(), [](double v) { return std::isfinite(v); }))
        return nullptr;
    return &*line.perChar;
}

}  // namespace

std::vector<int> numberScores(const QString &text, const QString &number, bool code)
{
    std::vector<int> scores;
    const auto digits = digitsOf(number);
    if (!digits)
        return scores;
    for (const Occurrence &o : occurrences(text, *digits))
        scores.push_back(code ? codeScore(text, o) : plainScore(text, o));
    return scores;
}

std::optional<LineConf> numberLineFor(const std::vector<LineConf> &lines, const QString &number)
{
    const auto digits = digitsOf(number);
    if (!digits)
        return std::nullopt;
    const LineConf *best = nullptr;
    int bestScore = -1;
    for (const LineConf &line : lines) {
        int score = -1;
        for (const Occurrence &o : occurrences(line.text, *digits))
            score = std::max(score, plainScore(line.text, o));
        if (score > bestScore) {
            bestScore = score;
            best = &line;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<std::pair<double, double>> numberTokenConf(const LineConf &line, const QString &number)
{
    const std::vector<double> *conf = perCharOf(line);
    const auto digits = digitsOf(number);
    if (!conf || !digits)
        return std::nullopt;
    std::optional<Occurrence> winner;
    int bestScore = -1;
    for (const Occurrence &o : occurrences(line.text, *digits)) {
        const int score = codeScore(line.text, o);
        if (score >= bestScore) {
            bestScore = score;
            winner = o;
        }
    }
    if (!winner || winner->end <= winner->start)
        return std::nullopt;
    double sum = 0;
    double low = 1e300;
    for (qsizetype i = winner->start; i < winner->end; ++i) {
        sum += (*conf)[std::size_t(i)];
        low = std::min(low, (*conf)[std::size_t(i)]);
    }
    return std::pair {sum / double(winner->end - winner->start), low};
}

std::optional<LineConf> codeDigitsConf(const LineConf &line, const QString &readCode, const QString &code)
{
    const std::vector<double> *conf = perCharOf(line);
    const QString upper = line.text.toUpper();
    if (!conf || upper.size() != line.text.size() || readCode.size() != code.size() || readCode.isEmpty())
        return std::nullopt;
    const qsizetype at = upper.indexOf(readCode.toUpper());
    if (at < 0)
        return std::nullopt;
    std::vector<double> taken;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] < u'0' || code[i] > u'9')
            continue;
        if (readCode[i] != code[i])
            return std::nullopt;  // a repaired digit carries no confidence
        taken.push_back((*conf)[std::size_t(at + i)]);
    }
    if (taken.empty())
        return std::nullopt;
    double sum = 0;
    for (double v : taken)
        sum += v;
    LineConf out;
    out.text = line.text;
    out.mean = sum / double(taken.size());
    out.min = *std::min_element(taken.begin(), taken.end());
    out.perChar = line.perChar;
    return out;
}

QStringList repairedFieldsOf(bool setRepaired, bool healed, bool codeInferred, const QString &repairNote)
{
    const QString note = repairNote.toLower();
    const auto any = [&](std::initializer_list<const char16_t *> words) {
        return std::any_of(
            words.begin(), words.end(), [&](const char16_t *w) { return note.contains(QString::fromUtf16(w)); });
    };
    QStringList fields;
    if (setRepaired || note.contains(u"fuzzy-repaired"_s))
        fields << u"set"_s;
    if (any({u"(repaired", u"peeled", u"guessed", u"strokes", u"one extra letter"}))
        fields << u"number"_s;
    if (codeInferred || any({u"code unresolved", u"code inferred"}))
        fields << u"code"_s;
    if (healed)
        fields << u"healed"_s;
    return fields;
}

QString two(std::optional<double> v)
{
    if (!v || !std::isfinite(*v))
        return u"-"_s;
    return QString::number(*v, 'f', 2);
}

QString confPair(const std::optional<LineConf> &line)
{
    if (!line)
        return u"-/-"_s;
    return two(line->mean) + u'/' + two(line->min);
}

QString confLogLine(const QString &number, bool oneFrame, const std::optional<LineConf> &nameLine,
    const std::optional<LineConf> &numberLine, const QStringList &repaired, const QString &set, const QString &reason)
{
    return u"conf: "_s + set + u" #"_s + number + u" num="_s + confPair(numberLine) + u" name="_s
        + (nameLine ? confPair(nameLine) : u"-"_s) + u" repaired="_s
        + (repaired.isEmpty() ? u"none"_s : repaired.join(u',')) + u" -> "_s
        + (oneFrame ? u"one frame"_s : u"second look"_s) + u" ("_s + reason + u')';
}

}  // namespace conf_report

QString ConfidentRead::nameText() const
{
    return conf_report::two(nameConf);
}

QString ConfidentRead::traceLine(
    const QString &name, const QString &set, const QString &number, const QString &outcome) const
{
    QString line = u"confident read: "_s + name + u" ["_s + set + u" #"_s + number + u"] num="_s
        + conf_report::confPair(numberLine);
    if (numberLine) {
        if (const auto tok = conf_report::numberTokenConf(*numberLine, number))
            line += u" numtok="_s + conf_report::two(tok->first) + u'/' + conf_report::two(tok->second);
    }
    return line + u" name="_s + nameText() + u" -> "_s + outcome;
}

}  // namespace tandrel
