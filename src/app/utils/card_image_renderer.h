#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Renders a summary card on its own into a PNG: the card's width is held
// between 360 and 450 logical pixels, the image has 2 physical pixels per
// logical one, a transparent background and corners clipped at radius 18.
class CardImageRenderer {
public:
    static constexpr int kMinWidth = 360;
    static constexpr int kMaxWidth = 450;
    static constexpr double kPixelRatio = 2.0;
    static constexpr double kCornerRadius = 18.0;

    // Holds the card's width between the limits (its own wish clamped) and
    // lays it out at the height its content needs.
    static void layOut(QWidget* card);
    // The card drawn alone at the pixel ratio; a null image when it has no size.
    static QImage render(QWidget* card);
    // PNG bytes through QBuffer and QImageWriter; empty when encoding fails.
    static QByteArray encodePng(const QImage& image);

    struct Capture {
        enum class Failure { None, NoContext, NoBoundary, Failed };
        Failure failure = Failure::None;
        QString error; // the error's text for Failed
        QByteArray png;
    };
    // Waits for the current frame (a zero wait on the clock), then renders
    // and encodes the card. Never throws.
    static QCoro::Task<Capture> capture(QPointer<QWidget> card);

    // Tests only: replaces the PNG encoder (nullptr restores it).
    static void setEncoderForTests(std::function<QByteArray(const QImage&)> encoder);
};
