/*
 * Builds the two share dialogs and the desktop's share hooks. WebShareResultDialog shows a
 * roster's QR image, its link on one elided line with a copy button, an expiry note and "Share" /
 * "Close". ImportCodeDialog shows a code in a large monospace face with share and copy icons. Both
 * act only through optional callbacks in the result or code they hold, each checked before it is
 * called, and both close on a tap outside. WidgetShareDialogs opens them over its window and turns
 * a QR matrix into an image or PNG bytes.
 */
#include "modals/share_dialogs.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The gap between two buttons of a row.
constexpr int kButtonGap = 8;

// Two overlapping sheets in the primary text colour.
QIcon copyIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::primaryTextShown(), 1.6));
    // The icon is drawn on a 20 by 20 grid: at size 20 one unit is one pixel, at size 40 two. The
    // back sheet starts at (7, 2) and the front at (3, 6), both 10 by 12 units, so they overlap.
    const qreal unit = size / 20.0;
    painter.drawRoundedRect(QRectF(7 * unit, 2 * unit, 10 * unit, 12 * unit), unit, unit);
    painter.drawRoundedRect(QRectF(3 * unit, 6 * unit, 10 * unit, 12 * unit), unit, unit);
    return QIcon(pixmap);
}

// Three joined dots in the primary text colour.
QIcon shareIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 20.0;
    const QPointF a(15 * unit, 4 * unit), b(5 * unit, 10 * unit), c(15 * unit, 16 * unit);
    painter.setPen(QPen(AppTheme::primaryTextShown(), 1.6));
    // Lines are drawn first, then filled dots of radius 2.5 units cover their ends.
    painter.drawLine(a, b);
    painter.drawLine(b, c);
    painter.setBrush(AppTheme::primaryTextShown());
    for (const QPointF& point : {a, b, c})
        painter.drawEllipse(point, 2.5 * unit, 2.5 * unit);
    return QIcon(pixmap);
}

QToolButton* iconButton(QIcon (*icon)(int), int size, const QString& name, const QString& tip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // sizedIcon receives the painter function and the size rather than a finished icon.
    ThemeFollower::sizedIcon(button, size, icon);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    // Plain text, so a roster name is shown literally and never read as markup; long titles wrap.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 18, true);
    return title;
}
} // namespace

// ---- Web share result --------------------------------------------------------------

WebShareResultDialog::WebShareResultDialog(ShareDialogs::WebShareResult result, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_result(std::move(result)) {
    setObjectName(QStringLiteral("webShareResultDialog"));
    setProperty("backgroundColor", QStringLiteral("darkBackground"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);
    layout->addWidget(titleLabel(QStringLiteral("Share ") + m_result.rosterName, this));
    layout->addSpacing(16);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("qrImage"));
    // The image is loaded from the path; a path that does not load leaves the label blank at its
    // fixed 200 by 200 size.
    image->setPixmap(QPixmap(m_result.qrImagePath));
    image->setFixedSize(200, 200);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("shareLinkBox"));
    box->setProperty("backgroundColor", QStringLiteral("cardBackground"));
    box->setStyleSheet(QStringLiteral("QFrame#shareLinkBox { border-radius: 4px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* link = new QLabel(box);
    link->setObjectName(QStringLiteral("shareLinkText"));
    link->setTextFormat(Qt::PlainText);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyleHelpers::styleText(link, AppColors::Role::primaryText, 12);
    link->setMinimumWidth(220);
    // The tooltip keeps the full link while the label shows it cut.
    link->setToolTip(m_result.link);
    row->addWidget(link, 1);
    auto* copy =
        iconButton(&copyIcon, 20, QStringLiteral("copyLinkButton"), QStringLiteral("Copy link"), box);
    connect(copy, &QToolButton::clicked, this, [this] {
        if (m_result.copy)
            m_result.copy();
    });
    row->addWidget(copy);
    layout->addWidget(box);
    // One line, cut with an ellipsis to the width the box gives it.
    const QString full = m_result.link;
    auto elide = [link, full] {
        // At least 40 pixels, so a label not yet laid out still gets some text; the lambda holds
        // its own copy of the link.
        link->setText(link->fontMetrics().elidedText(full, Qt::ElideRight, std::max(40, link->width())));
    };
    elide();
    // The filter reruns the elision each time the label is resized.
    link->installEventFilter(this);
    m_elide = elide;
    layout->addSpacing(16);

    auto* note = new QLabel(QStringLiteral("Link and QR code will expire in 90 days"), this);
    note->setObjectName(QStringLiteral("shareExpiryNote"));
    note->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(note, AppColors::Role::primaryText, 12);
    layout->addWidget(note);
    layout->addSpacing(16);

    auto* buttons = new QHBoxLayout();
    // The column's spacing is 0: the buttons take their own gap.
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    auto* share = new QPushButton(QStringLiteral("Share"), this);
    share->setObjectName(QStringLiteral("shareButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(share);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(share, &QPushButton::clicked, this, [this] {
        if (m_result.share)
            m_result.share();
    });
    connect(close, &QPushButton::clicked, this, [this] { finish(); });
    setMinimumWidth(340);
}

bool WebShareResultDialog::eventFilter(QObject* watched, QEvent* event) {
    // m_elide stays empty until the constructor sets it, so resizes before then do nothing here;
    // the event always goes on to RouteDialog's filter.
    if (event->type() == QEvent::Resize && m_elide)
        m_elide();
    return RouteDialog::eventFilter(watched, event);
}

// std::exchange clears the callback before it runs, so closed is called at most once from here,
// and only if it was set.
WebShareResultDialog::~WebShareResultDialog() {
    // However the dialog closed, the image goes with it.
    if (auto closed = std::exchange(m_result.closed, nullptr))
        closed();
}

WebShareResultDialog* WebShareResultDialog::open(QWidget* parent, ShareDialogs::WebShareResult result) {
    auto* dialog = new WebShareResultDialog(std::move(result), parent);
    // A tap outside the dialog closes it, as for the import code dialog.
    dialog->setClosesOnTapOutside(true);
    dialog->openAsRoute(QStringLiteral("Share"));
    return dialog;
}

// ---- Import code -----------------------------------------------------------------------

ImportCodeDialog::ImportCodeDialog(ShareDialogs::ImportCode code, QWidget* parent, RouteStack& stack)
    : RouteDialog(parent, stack), m_code(std::move(code)) {
    setObjectName(QStringLiteral("importCodeDialog"));
    setProperty("backgroundColor", QStringLiteral("darkBackground"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);
    layout->addWidget(titleLabel(QStringLiteral("YellowScribe Code"), this));
    layout->addSpacing(16);
    auto* codeLabel = new QLabel(m_code.code, this);
    codeLabel->setObjectName(QStringLiteral("importCodeText"));
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setAlignment(Qt::AlignCenter);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyleHelpers::styleText(codeLabel, AppColors::Role::primaryText, 28, true);
    QFont mono = codeLabel->font();
    // The generic "monospace" family comes first, then the system's fixed font, with the Monospace
    // hint for matching when neither is found.
    mono.setFamilies({QStringLiteral("monospace"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    mono.setStyleHint(QFont::Monospace);
    codeLabel->setFont(mono);
    layout->addWidget(codeLabel);
    layout->addSpacing(16);
    auto* icons = new QHBoxLayout();
    auto* share =
        iconButton(&shareIcon, 20, QStringLiteral("shareCodeButton"), QStringLiteral("Share code"), this);
    auto* copy =
        iconButton(&copyIcon, 20, QStringLiteral("copyCodeButton"), QStringLiteral("Copy code"), this);
    // Stretches around and between the two icons space them evenly across the row.
    icons->addStretch(1);
    icons->addWidget(share);
    icons->addStretch(1);
    icons->addWidget(copy);
    icons->addStretch(1);
    layout->addLayout(icons);
    layout->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(share, &QToolButton::clicked, this, [this] {
        if (m_code.share)
            m_code.share();
    });
    connect(copy, &QToolButton::clicked, this, [this] {
        if (m_code.copy)
            m_code.copy();
    });
    connect(close, &QPushButton::clicked, this, [this] { finish(); });
    setMinimumWidth(300);
}

ImportCodeDialog* ImportCodeDialog::open(QWidget* parent, ShareDialogs::ImportCode code) {
    auto* dialog = new ImportCodeDialog(std::move(code), parent);
    dialog->setClosesOnTapOutside(true);
    dialog->openAsRoute(QStringLiteral("YellowScribe Code"));
    return dialog;
}

// ---- The desktop's dialogs ---------------------------------------------------------------

void WidgetShareDialogs::showWebShareResult(WebShareResult result) {
    WebShareResultDialog::open(m_window, std::move(result));
}

void WidgetShareDialogs::showImportCode(ImportCode code) { ImportCodeDialog::open(m_window, std::move(code)); }

QImage WidgetShareDialogs::qrImage(const QrMatrix& matrix, int pixels) {
    QImage image(pixels, pixels, QImage::Format_RGB32);
    image.fill(FixedColors::white());
    const int modules = matrix.size + 8; // a quiet zone of four modules on each side
    // An empty matrix, or fewer pixels than modules (which would make the scale 0), gives a null
    // image.
    if (matrix.size <= 0 || pixels < modules)
        return QImage();
    // Whole pixels per module keep every module square and sharp, and the leftover goes to the
    // margin. For a 21-module matrix at 200 pixels, modules is 29, scale 6 and offset (200 - 126)
    // / 2 = 37. That gives a 37-pixel quiet zone, at least the four modules it needs.
    const int scale = pixels / modules;
    const int offset = (pixels - matrix.size * scale) / 2;
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.isDark(x, y))
                painter.fillRect(offset + x * scale, offset + y * scale, scale, scale, FixedColors::black());
    return image;
}

QByteArray WidgetShareDialogs::renderQrPng(const QrMatrix& matrix, int pixels) {
    const QImage image = qrImage(matrix, pixels);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image and a failed PNG encoding both give an empty byte array, so callers need only
    // test for emptiness.
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}
