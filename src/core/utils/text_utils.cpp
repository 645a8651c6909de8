/*
 * Splits rules-text markup into styled runs using one regular expression matched left to right.
 * The text between matches becomes unstyled runs. Each match becomes one run, or two for the "+:"
 * form, styled by whichever capture group took part.
 */
#include "utils/text_utils.h"

#include <QRegularExpression>

QList<StyledRun> TextUtils::parseRichText(const QString& input) {
    // At each position the alternatives are tried in order, so the combined bold-and-upper forms
    // win over plain "**" and "^^". The pattern is built once and shared by every call.
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)|\[\^\^([^\]]+?)\^\^\]|\*\*([^*]+?)\*\*|\^\^([^^]+?)\^\^|_([^_]+?)_|(\d+\+\:))"));

    QString text = input;
    text.replace(QStringLiteral("]]"), QStringLiteral("]"));

    QList<StyledRun> runs;
    // Adjacent matches leave an empty gap, which adds no run.
    auto plain = [&runs](const QString& piece) {
        if (!piece.isEmpty())
            runs.append({piece, std::nullopt});
    };
    const RunStyle bold{true, false};
    const RunStyle italic{false, true};

    qsizetype last = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        plain(text.mid(last, match.capturedStart() - last));
        if (match.hasCaptured(1))
            runs.append({match.captured(1).toUpper(), bold});
        else if (match.hasCaptured(2))
            runs.append({match.captured(2), bold});
        else if (match.hasCaptured(3))
            runs.append({match.captured(3), bold});
        else if (match.hasCaptured(4))
            runs.append({match.captured(4).toUpper(), RunStyle{}});
        else if (match.hasCaptured(5))
            runs.append({match.captured(5), italic});
        else {
            // Group 6 holds the digits together with "+:", so "2+:" becomes a "\n\n" run followed
            // by a bold "2+:".
            runs.append({QStringLiteral("\n\n"), std::nullopt});
            runs.append({match.captured(6), bold});
        }
        last = match.capturedEnd();
    }
    // The tail after the last match, or the whole text when nothing matched.
    plain(text.mid(last));
    return runs;
}
