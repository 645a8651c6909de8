/*
 * Turns a card widget into PNG bytes in three steps. layOut fixes the card's size, render paints
 * it into a premultiplied ARGB image at twice its logical resolution with rounded corners clipped,
 * and encodePng writes that image as PNG. capture runs render and encodePng after one turn of the
 * event loop and reports the outcome in a Capture value rather than by throwing. When a
 * process-wide encoder function is set, it replaces the PNG writer for every encode.
 */
#include "utils/card_image_renderer.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
std::function<QByteArray(const QImage&)>& encoderOverride() {
    static std::function<QByteArray(const QImage&)> encoder;
    return encoder;
}
} // namespace

void CardImageRenderer::layOut(QWidget* card) {
    if (!card)
        return;
    if (QLayout* layout = card->layout())
        layout->activate();
    // The larger of the two hints is clamped: a wish of 300 becomes 360, and 520 becomes 450.
    const int wish = std::max(card->sizeHint().width(), card->minimumSizeHint().width());
    const int width = std::clamp(wish, kMinWidth, kMaxWidth);
    card->setMinimumWidth(kMinWidth);
    card->setMaximumWidth(kMaxWidth);
    // A card whose height depends on its width, such as one with wrapped text, is asked for its
    // height at the clamped width. The minimum size hint is used as a floor.
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    card->resize(width, std::max(height, card->minimumSizeHint().height()));
    // Activated again so the children are placed for the final size before rendering.
    if (QLayout* layout = card->layout())
        layout->activate();
}

QImage CardImageRenderer::render(QWidget* card) {
    if (!card || card->width() <= 0 || card->height() <= 0)
        return {};
    const QSize size = card->size();
    // For example, a card of 400 by 250 logical pixels gives an 800 by 500 image.
    QImage image(int(std::ceil(size.width() * kPixelRatio)), int(std::ceil(size.height() * kPixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    // The image is null when its memory cannot be allocated.
    if (image.isNull())
        return {};
    // With the ratio set, the painter works in logical coordinates, so the card and the clip path
    // are given at logical size and drawn at twice that.
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    // Only DrawChildren is passed, without DrawWindowBackground, so whatever the card does not
    // paint stays transparent.
    card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

QByteArray CardImageRenderer::encodePng(const QImage& image) {
    // The override is checked before the null test, so a test encoder also receives null images.
    if (encoderOverride())
        return encoderOverride()(image);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

QCoro::Task<CardImageRenderer::Capture> CardImageRenderer::capture(QPointer<QWidget> card) {
    Capture result;
    if (!card) {
        result.failure = Capture::Failure::NoContext;
        co_return result;
    }
    if (card->width() <= 0 || card->height() <= 0 || !card->isVisible()) {
        result.failure = Capture::Failure::NoBoundary;
        co_return result;
    }
    try {
        // A zero wait yields to the event loop so pending layout and paint events run first. The
        // card can be closed during that wait, which is why it is checked again.
        co_await sleepFor(Milliseconds(0));
        if (!card)
            throw AppException(QStringLiteral("The summary card was closed"));
        const QImage image = render(card.data());
        const QByteArray png = image.isNull() ? QByteArray() : encodePng(image);
        if (png.isEmpty()) {
            LoggingService::debug(QStringLiteral("Export: byteData is null"));
            throw AppException(QStringLiteral("Failed to generate image"));
        }
        result.png = png;
    } catch (const std::exception& e) {
        result.failure = Capture::Failure::Failed;
        result.error = errorText(e);
        LoggingService::debug(QStringLiteral("Export: Exception: ") + result.error + QLatin1Char('\n') +
                              currentStackTrace());
    }
    co_return result;
}

void CardImageRenderer::setEncoderForTests(std::function<QByteArray(const QImage&)> encoder) {
    encoderOverride() = std::move(encoder);
}
