#include "widgets/snackbar_host.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A colour a snackbar names: a palette colour or a fixed colour ("white")
// by its name, or "#rrggbb"; `fallback` for none (or one that is not a colour).
QColor resolveColour(const QString& text, AppColors::Role fallback) {
    if (const auto role = AppColors::roleByName(text))
        return AppColors::color(*role);
    if (const auto fixed = FixedColors::byName(text))
        return *fixed;
    const QColor color = text.isEmpty() ? QColor() : QColor::fromString(text);
    return color.isValid() ? color : AppColors::color(fallback);
}

} // namespace

SnackbarHost::SnackbarHost(QWidget* overlayParent) : QFrame(overlayParent) {
    setObjectName(QStringLiteral("snackbar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("snackbarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("snackbarMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    hide();
    overlayParent->installEventFilter(this);
}

SnackbarHost::~SnackbarHost() {
    if (&Notifier::instance() == this)
        Notifier::setInstance(nullptr);
}

void SnackbarHost::showSnackbar(const Snackbar& snackbar) {
    m_waiting.push_back(snackbar);
    if (!m_current)
        showNext();
}

bool SnackbarHost::closeCurrentSnackbar() {
    if (!m_current)
        return false;
    if (m_timer) {
        // This may run inside the timer's own signal: let it go later.
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
    m_current.reset();
    hide();
    showNext();
    return true;
}

bool SnackbarHost::isSnackbarOpen() const {
    return m_current.has_value() || !m_waiting.empty();
}

void SnackbarHost::showNext() {
    if (m_waiting.empty())
        return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    m_title->setText(m_current->title);
    m_title->setVisible(!m_current->title.isEmpty());
    m_message->setText(m_current->message);
    applyColours(*m_current);
    reposition();
    show();
    raise();
    m_timer = Clock::instance().createTimer();
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &Timer::timeout, this, [this] { closeCurrentSnackbar(); });
    m_timer->start(m_current->duration);
}

void SnackbarHost::applyColours(const Snackbar& snackbar) {
    setProperty("snackKind", snackbar.isError ? QStringLiteral("error") : QStringLiteral("normal"));
    // The colours it names, else the theme's for its kind; text that would not
    // read on that background (white on the cream card) takes a theme text
    // colour that does.
    using Role = AppColors::Role;
    m_background = resolveColour(snackbar.backgroundColor,
                                 snackbar.isError ? Role::errorBackground : Role::cardBackground);
    m_textColour = AppTheme::readableOn(
        m_background,
        resolveColour(snackbar.textColor, snackbar.isError ? Role::errorText : Role::primaryText));
    setStyleSheet(
        QStringLiteral("QFrame#snackbar { background-color: %1; } QFrame#snackbar QLabel { color: %2; }")
            .arg(AppTheme::css(m_background), AppTheme::css(m_textColour)));
    // The kind is a property the application style sheet matches: polish again.
    for (QWidget* widget :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_message)}) {
        style()->unpolish(widget);
        style()->polish(widget);
    }
}

void SnackbarHost::reposition() {
    QWidget* overlay = parentWidget();
    if (!overlay)
        return;
    const int width = std::min(overlay->width() - 2 * kMargin, kMaxWidth);
    setFixedWidth(std::max(width, 0));
    adjustSize();
    const int x = (overlay->width() - this->width()) / 2;
    const bool top = m_current && m_current->position == Snackbar::Position::Top;
    const int y = top ? kMargin : overlay->height() - height() - kMargin;
    move(x, y);
}

bool SnackbarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_current)
        reposition();
    return QFrame::eventFilter(watched, event);
}
