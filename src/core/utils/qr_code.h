#pragma once

#include "platform/qr_matrix.h"

#include <QByteArray>
#include <QList>

#include <optional>


namespace QrCode {
// The code of `bytes` in 8-bit mode at error-correction level H, in the
// smallest version that holds them; none when they do not fit or cannot be
// encoded.
std::optional<QrMatrix> encode(const QByteArray& bytes);
} // namespace QrCode
