#pragma once

#include <QList>

// The modules of a QR code: `size` x `size`, row by row, true for dark.
struct QrMatrix {
    int size = 0;
    QList<bool> modules;
    bool isDark(int x, int y) const { return modules.at(y * size + x); }
};
