/*
 * Builds the dialogs that show a summary card and copy either its text or a rendered PNG of it to
 * the clipboard. SummaryDialogBase::setUp places the card in a centred scroll area with the
 * buttons beneath it; each subclass constructor creates its card, calls setUp, and only then
 * connects its export slots to m_imageButton. An image export sets m_busy and starts a detached
 * coroutine that holds only a QPointer to the dialog. The coroutine awaits
 * CardImageRenderer::capture on the card, clears m_busy if the dialog still exists, then copies
 * the PNG and reports the result in a snackbar.
 */
#include "modals/summary_dialogs.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "services/logging_service.h"
#include "utils/card_image_renderer.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_screen_state.h"
#include "widgets/summary_cards.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Failures use the error snackbar and successes the on-card one; the simulation dialog passes an
// empty title.
void notify(const QString& title, const QString& message, bool error) {
    Notifier::instance().showSnackbar(error ? Snackbar::error(title, message)
                                            : Snackbar::onCard(title, message));
}

// Gives a null QString for Failure::None, so callers only use it after finding the failure is not
// None.
QString captureMessage(const CardImageRenderer::Capture& capture) {
    switch (capture.failure) {
    case CardImageRenderer::Capture::Failure::NoContext:
        return QStringLiteral("Export failed: Could not find export widget context.");
    case CardImageRenderer::Capture::Failure::NoBoundary:
        return QStringLiteral("Export failed: Could not find export boundary.");
    case CardImageRenderer::Capture::Failure::Failed:
        return QStringLiteral("Failed to export summary image: ") + capture.error;
    case CardImageRenderer::Capture::Failure::None:
        break;
    }
    return QString();
}

// Writes the PNG; the error's text on failure.
QString copyPng(const QByteArray& png) {
    // Null on success, which is why callers test isNull rather than isEmpty.
    try {
        Clipboard::instance().setPng(png);
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QString();
}

} // namespace

// --- Base -------------------------------------------------------------------------------------

SummaryDialogBase::SummaryDialogBase(QWidget* parent) : RouteDialog(parent) {
    setProperty("backgroundColor", QStringLiteral("cardBackground"));
}

// Must run in the subclass constructor before anything touches m_imageButton or m_closeButton,
// since both are created here. textButton may be null, as it is for the simulation dialog; when
// given, it sits to the left of the image button.
void SummaryDialogBase::setUp(SummaryCard* card, QToolButton* textButton) {
    m_card = card;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("summaryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // A stretch on each side centres the card at its own width inside the holder.
    holderLayout->addStretch(1);
    holderLayout->addWidget(card, 0, Qt::AlignTop);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    // Lets the holder fill the viewport width, so the two stretches can centre the card.
    scroll->setWidgetResizable(true);
    // The scroll area never scrolls sideways, so its minimum width keeps the full card width plus
    // 24 pixels visible.
    scroll->setMinimumWidth(card->width() + 24);
    // The card scrolls: the dialog may be cut to a window lower than the card.
    scroll->setMinimumHeight(std::min(card->height(), 160) + 4);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (textButton)
        buttons->addWidget(textButton);
    m_imageButton = UIUtils::toolButton(this, QStringLiteral("shareImageButton"),
                                        QStringLiteral("Copy Image"), QStringLiteral("Share/Copy Image"));
    ThemeFollower::sizedIcon(m_imageButton, 16, [](int size) { return paintedIcon(PaintedIcon::Share, size); });
    m_imageButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttons->addWidget(m_imageButton);
    m_closeButton = UIUtils::toolButton(this, QStringLiteral("closeButton"), QStringLiteral("Close"),
                                        QStringLiteral("Close"));
    ThemeFollower::sizedIcon(m_closeButton, 16, [](int size) { return paintedIcon(PaintedIcon::Close, size); });
    m_closeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttons->addWidget(m_closeButton);
    layout->addLayout(buttons);
    // As tall as the card (up to 640) where the window has room for it.
    const QSize hint = layout->sizeHint();
    // The height swaps the scroll area's share of the layout hint for the card height, clamped to
    // 640, plus 4. A card 900 tall gives the scroll area 644; a card 300 tall gives it 304.
    resize(hint.width(), hint.height() - scroll->sizeHint().height() + std::min(card->height(), 640) + 4);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { finish(); });
}

// --- Calculator summary ---------------------------------------------------------------------

CalculatorSummaryDialog::CalculatorSummaryDialog(const MathHammerScreenState& state, const QString& unitName,
                                                 QWidget* parent)
    : SummaryDialogBase(parent) {
    setObjectName(QStringLiteral("calculatorSummaryDialog"));
    // The calculator cannot change while the dialog is open: the text is
    // built with the card, from the same state.
    try {
        // A failure is kept in m_textError, which stays null on success; exportText tests that
        // before it uses m_text.
        m_text = state._generateTextSummary(unitName);
    } catch (const std::exception& e) {
        m_textError = errorText(e);
    }
    m_textButton = UIUtils::toolButton(this, QStringLiteral("shareTextButton"), QStringLiteral("Copy Text"),
                                       QStringLiteral("Share/Copy Text"));
    ThemeFollower::sizedIcon(m_textButton, 16, [](int size) { return paintedIcon(PaintedIcon::Copy, size); });
    m_textButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The text button is created first so setUp can place it; the connections come after setUp
    // because m_imageButton exists only from then on.
    setUp(new CalculatorSummaryCard(state, unitName), m_textButton);
    connect(m_textButton, &QToolButton::clicked, this, &CalculatorSummaryDialog::exportText);
    connect(m_imageButton, &QToolButton::clicked, this, &CalculatorSummaryDialog::exportImage);
}

// Creates the dialog over parent and opens it as the "calculatorSummary" route, then returns it.
CalculatorSummaryDialog* CalculatorSummaryDialog::open(QWidget* parent, const MathHammerScreenState& state,
                                                       const QString& unitName) {
    auto* dialog = new CalculatorSummaryDialog(state, unitName, parent);
    dialog->openAsRoute(QStringLiteral("calculatorSummary"));
    return dialog;
}

void CalculatorSummaryDialog::exportText() {
    LoggingService::debug(QStringLiteral("Export: Starting text export"));
    // The stored error is reported on every press, because the text is never rebuilt.
    if (!m_textError.isNull()) {
        LoggingService::debug(QStringLiteral("Export: Text export exception: ") + m_textError);
        notify(QStringLiteral("Export Failed"),
               QStringLiteral("Failed to export summary text: ") + m_textError, true);
        return;
    }
    try {
        // A clipboard exception becomes an error snackbar, and the success note is not shown.
        Clipboard::instance().setText(m_text);
    } catch (const std::exception& e) {
        notify(QStringLiteral("Share Failed"), QStringLiteral("Failed to share/copy text: ") + errorText(e),
               true);
        return;
    }
    notify(QStringLiteral("Copied"), QStringLiteral("Text copied to clipboard"), false);
}

void CalculatorSummaryDialog::exportImage() {
    // A press while a capture is still running is dropped; imageTask clears the flag.
    if (m_busy)
        return;
    m_busy = true;
    // The task gets a QPointer rather than this, because the dialog can be closed and deleted
    // while the capture is awaited.
    startDetached(imageTask(QPointer<CalculatorSummaryDialog>(this)), QStringLiteral("Export summary image"));
}

QCoro::Task<> CalculatorSummaryDialog::imageTask(QPointer<CalculatorSummaryDialog> self) {
    LoggingService::debug(QStringLiteral("Export: Starting export summary image (from dialog)"));
    // If the dialog is already gone, the renderer gets a null card.
    QPointer<QWidget> card(self ? self->m_card.data() : nullptr);
    const CardImageRenderer::Capture capture = co_await CardImageRenderer::capture(card);
    // The flag is cleared before the result is handled, so the user can press again after a failed
    // capture.
    if (self)
        self->m_busy = false;
    if (capture.failure != CardImageRenderer::Capture::Failure::None) {
        // A failure on the way was logged where it happened.
        if (capture.failure != CardImageRenderer::Capture::Failure::Failed)
            LoggingService::debug(QStringLiteral("Export: ") + captureMessage(capture));
        // Every failure kind, including Failed, reaches the user through the same message mapping.
        notify(QStringLiteral("Export Failed"), captureMessage(capture), true);
        co_return;
    }
    LoggingService::debug(QStringLiteral("Export: Image generated, sharing/copying..."));
    // Only a successful capture reaches this point, so capture.png holds the rendered card.
    const QString error = copyPng(capture.png);
    if (!error.isNull()) {
        notify(QStringLiteral("Share Failed"), QStringLiteral("Failed to share/copy image: ") + error, true);
        co_return;
    }
    notify(QStringLiteral("Copied"), QStringLiteral("Image copied to clipboard"), false);
}

// --- Simulation summary -----------------------------------------------------------------------

SimulationSummaryDialog::SimulationSummaryDialog(const MonteCarloInputs& inputs,
                                                 const std::optional<MonteCarloResults>& results,
                                                 QWidget* parent)
    : SummaryDialogBase(parent) {
    setObjectName(QStringLiteral("simulationSummaryDialog"));
    setUp(new SimulationSummaryCard(inputs, results), nullptr);
    // Without results the image button stays disabled for the dialog's whole life.
    m_imageButton->setEnabled(results.has_value());
    connect(m_imageButton, &QToolButton::clicked, this, &SimulationSummaryDialog::exportImage);
}

SimulationSummaryDialog* SimulationSummaryDialog::open(QWidget* parent, const MonteCarloInputs& inputs,
                                                       const std::optional<MonteCarloResults>& results) {
    auto* dialog = new SimulationSummaryDialog(inputs, results, parent);
    dialog->openAsRoute(QStringLiteral("simulationSummary"));
    return dialog;
}

void SimulationSummaryDialog::exportImage() {
    // The button state is checked as well, because exportImage is public and can be called without
    // a click.
    if (m_busy || !m_imageButton->isEnabled())
        return;
    m_busy = true;
    startDetached(imageTask(QPointer<SimulationSummaryDialog>(this)),
                  QStringLiteral("Export simulation image"));
}

QCoro::Task<> SimulationSummaryDialog::imageTask(QPointer<SimulationSummaryDialog> self) {
    QPointer<QWidget> card(self ? self->m_card.data() : nullptr);
    const CardImageRenderer::Capture capture = co_await CardImageRenderer::capture(card);
    if (self)
        self->m_busy = false;
    if (capture.failure != CardImageRenderer::Capture::Failure::None) {
        // This dialog shows its snackbars with an empty title and, unlike the calculator dialog,
        // logs nothing.
        notify(QString(), captureMessage(capture), true);
        co_return;
    }
    const QString error = copyPng(capture.png);
    if (!error.isNull()) {
        notify(QString(), QStringLiteral("Failed to share/copy image: ") + error, true);
        co_return;
    }
    notify(QString(), QStringLiteral("Image copied to clipboard"), false);
    // A successful copy also closes this dialog, if it still exists; the calculator dialog stays
    // open.
    if (self)
        self->finish();
}
