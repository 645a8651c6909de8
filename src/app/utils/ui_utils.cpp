/*
 * Builds labels, tooltips, rule chips and small widgets that show outside text without Qt
 * interpreting it. The only rich text is escaped HTML built from styled runs and wrapped in a
 * pre-wrap block, and labels never open links. Tap targets are marked by a dynamic property;
 * TextLabel and plainLabel consult isInsideTapTarget so presses on their text reach the target.
 * The remaining helpers cover layout settling and widget disposal through the event loop.
 */
#include "utils/ui_utils.h"

#include "theme/app_theme.h"
#include "widgets/flow_layout.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Name of the dynamic property that markTapTarget sets and isInsideTapTarget reads.
constexpr char kTapTarget[] = "tapTarget";

// Our labels: selectable text, except inside a tap target, where a press on
// the text must reach the target (a selectable label accepts the press).
class TextLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* event) override {
        // Checked on show and on reparenting, because a label made outside a tap target may later
        // be moved into one; the flags are never turned back on here.
        if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
            textInteractionFlags() != Qt::NoTextInteraction && UIUtils::isInsideTapTarget(this))
            setTextInteractionFlags(Qt::NoTextInteraction);
        return QLabel::event(event);
    }
};

QString escaped(const QString& text) {
    // Escapes markup first, then turns line breaks into <br>, so "a<b>" followed by a newline
    // becomes "a&lt;b&gt;<br>".
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString wrap(const QString& body) {
    // "<qt>" makes Qt read the text as rich text whatever it holds.
    return QStringLiteral("<qt><div style=\"white-space: pre-wrap;\">") + body +
           QStringLiteral("</div></qt>");
}

void hardenLabel(QLabel* label) {
    label->setOpenExternalLinks(false);
    // Selectable by mouse only: no link activation and no keyboard interaction.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

} // namespace

QString UIUtils::richTextHtml(const QList<StyledRun>& runs, bool allBold) {
    QString body;
    for (const StyledRun& run : runs) {
        QString piece = escaped(run.text);
        const bool bold = allBold || (run.style && run.style->bold);
        const bool italic = run.style && run.style->italic;
        // Italic is wrapped first, so a bold italic run comes out as <b><i>text</i></b>.
        if (italic)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (bold)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        body += piece;
    }
    return body;
}

QString UIUtils::ruleTooltip(const RuleText& rule) {
    QList<StyledRun> nameRuns = TextUtils::parseRichText(rule.name);
    // The two newlines become <br><br> once escaped, which gives the blank line between name and
    // description.
    nameRuns.append({QStringLiteral("\n\n"), std::nullopt});
    return wrap(richTextHtml(nameRuns, true) + richTextHtml(TextUtils::parseRichText(rule.description)));
}

QWidget* UIUtils::buildRules(const std::optional<QList<RuleText>>& rules, QWidget* parent) {
    auto* box = new QWidget(parent);
    if (!rules || rules->isEmpty()) {
        box->setObjectName(QStringLiteral("emptyRules"));
        // A zero-size box takes no room in a layout, yet gives the caller a widget to place.
        box->setFixedSize(0, 0);
        return box;
    }
    box->setObjectName(QStringLiteral("rulesRow"));
    auto* flow = new FlowLayout(box, 4, 4);
    for (const RuleText& rule : *rules) {
        QLabel* chip = plainLabel(rule.name, box);
        chip->setObjectName(QStringLiteral("ruleChip"));
        chip->setTextInteractionFlags(Qt::NoTextInteraction);
        chip->setToolTip(ruleTooltip(rule));
        flow->addWidget(chip);
    }
    return box;
}

QLabel* UIUtils::richTextLabel(const QString& markedUpText, QWidget* parent) {
    auto* label = new TextLabel(parent);
    label->setTextFormat(Qt::RichText);
    hardenLabel(label);
    label->setWordWrap(true);
    label->setText(wrap(richTextHtml(TextUtils::parseRichText(markedUpText))));
    return label;
}

QLabel* UIUtils::runsLabel(const QList<StyledRun>& runs, QWidget* parent) {
    auto* label = new TextLabel(parent);
    label->setTextFormat(Qt::RichText);
    hardenLabel(label);
    label->setWordWrap(true);
    label->setText(wrap(richTextHtml(runs)));
    return label;
}

QLabel* UIUtils::plainLabel(const QString& text, QWidget* parent) {
    auto* label = new TextLabel(parent);
    label->setTextFormat(Qt::PlainText);
    hardenLabel(label);
    // Made inside a tap target: without text interaction from the start, so
    // no text control is made for the text only to be dropped when it shows.
    if (parent && isInsideTapTarget(parent))
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    return label;
}

void UIUtils::markTapTarget(QWidget* widget) {
    if (widget)
        widget->setProperty(kTapTarget, true);
}

bool UIUtils::isInsideTapTarget(const QWidget* widget) {
    // Stops at the window, so a dialog's labels ignore tap targets in the widget it is parented
    // to.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // Any QAbstractButton counts without being marked.
        if (qobject_cast<const QAbstractButton*>(w) || w->property(kTapTarget).toBool())
            return true;
    }
    return false;
}

QString UIUtils::plainToolTip(const QString& text) {
    // Empty stays empty so no tooltip is shown; wrapping an empty string would give a non-empty
    // markup tooltip.
    if (text.isEmpty())
        return text;
    return wrap(escaped(text));
}

QToolButton* UIUtils::toolButton(QWidget* parent, const QString& objectName, const QString& text,
                                 const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

void UIUtils::dropHoverWhenMenuCloses(QAbstractButton* button, QMenu* menu) {
    if (!button || !menu)
        return;
    QPointer<QAbstractButton> guard(button);
    // Once the menu has gone and the button has had what the window system
    // sends then: the pointer's place decides.
    const auto settle = [guard] {
        QAbstractButton* b = guard.data();
        // Nothing to do when the button is gone, is not flagged as hovered, or really has the
        // pointer over it.
        if (!b || !b->underMouse() || b->rect().contains(b->mapFromGlobal(QCursor::pos())))
            return;
        // Clears the hover flag and sends a Leave event so the style drops the lit look, then
        // repaints.
        b->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        b->update();
    };
    // aboutToHide fires while the menu is still up; queuing settle lets the hide and the window
    // system's follow-up events arrive first. The button is the connection's context, so the link
    // ends with the button.
    QObject::connect(menu, &QMenu::aboutToHide, button, [guard, settle] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), settle, Qt::QueuedConnection);
    });
}

QProgressBar* UIUtils::busyIndicator(const QString& objectName, QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    indicator->setObjectName(objectName);
    // A 0 to 0 range makes QProgressBar show its busy animation instead of a fraction.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedWidth(160);
    return indicator;
}

QWidget* UIUtils::progressPage(const QString& pageName, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(pageName);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(busyIndicator(QStringLiteral("progressIndicator"), page), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void UIUtils::settleLayouts() {
    // Each pass delivers the requests posted before it; a level's request
    // posts its parent's, so the deepest nesting on a screen bounds the passes.
    constexpr int kDeepestNesting = 16;
    // Sixteen passes of posted LayoutRequest events: a change nested 5 levels deep settles in 5
    // passes, and the later passes find nothing to deliver.
    for (int level = 0; level < kDeepestNesting; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void UIUtils::discard(QWidget* widget) {
    // Hidden and unnamed at once, so the screen and name lookups miss it now, while deleteLater
    // waits until control returns to the event loop.
    widget->hide();
    widget->setObjectName(QString());
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setObjectName(QString());
    widget->deleteLater();
}

QString UIUtils::choiceChipStyle(bool boldWhenChecked) {
    // The @ names are palette names rather than colours; "%1" is the optional bold declaration
    // inside the checked rule.
    return QStringLiteral("QPushButton { background-color: @secondaryCardBackground; color: @textPrimary;"
                          " border: 1px solid @secondaryCardBorder; border-radius: 14px; padding: 4px 12px;"
                          " font-weight: normal; }"
                          " QPushButton:checked { background-color: @yourTurnStratagem; color: @white;"
                          " border-color: @yourTurnStratagem;%1 }")
        .arg(boldWhenChecked ? QStringLiteral(" font-weight: bold;") : QString());
}
