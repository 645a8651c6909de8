#include "vantrel_shell.h"

#include "platform/allocator_tuning.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Before anything is allocated in earnest: the heap settings game-data
    // reading is measured with (bench/gamedata_load).
    AllocatorTuning::apply();
    QApplication app(argc, argv);
    return VantrelShell::run(app);
}
