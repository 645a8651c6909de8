#pragma once

#include <QList>
#include <QString>

#include <optional>

// The style of a run of rich text: bold (weight 700) and italic. A run with
// an empty style changes nothing; a run without a style takes the style of
// the view that shows it.
struct RunStyle {
    bool bold = false;
    bool italic = false;
    bool operator==(const RunStyle&) const = default;
};

struct StyledRun {
    QString text;
    std::optional<RunStyle> style;
    bool operator==(const StyledRun&) const = default;
};

class TextUtils {
public:
    // Splits the inline markup of rules texts into styled runs:
    //   "**^^X^^**" (and the other three pairings)  X upper case, bold
    //   "[^^X^^]"                                    X bold
    //   "**X**"                                      X bold
    //   "^^X^^"                                      X upper case, empty style
    //   "_X_"                                        X italic
    //   digits followed by "+:"                      a "\n\n" run, then the match bold
    // Every "]]" is read as "]" first. Markup that does not close stays as
    // written. The runs hold text only: a view shows them as text, never as
    // markup of its own. Pure; never fails.
    static QList<StyledRun> parseRichText(const QString& text);
};
