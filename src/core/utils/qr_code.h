#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The modules of a QR code: `size` x `size`, row by row, true for dark.
struct QrMatrix {
    int size = 0;
    QList<bool> modules;
    bool isDark(int x, int y) const { return modules.at(y * size + x); }
};

namespace QrCode {
// The code of `bytes` in 8-bit mode at error-correction level H, in the
// smallest version that holds them; none when they do not fit or cannot be
// encoded.
std::optional<QrMatrix> encode(const QByteArray& bytes);
} // namespace QrCode
