/*
 * Turns bytes into a square grid of QR modules through libqrencode and frees the library's code
 * object when done.
 */
#include "utils/qr_code.h"

#include <qrencode.h>

#include <memory>

std::optional<QrMatrix> QrCode::encode(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    // Version 0: the smallest that holds the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_H),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.reserve(qsizetype(code->width) * code->width);
    // libqrencode gives width × width bytes, row by row; a 21-wide code yields 441 modules.
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.modules.append((code->data[i] & 1) != 0); // the lowest bit is the module's colour
    return matrix;
}
