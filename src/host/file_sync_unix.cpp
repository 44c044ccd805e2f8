/*
 * Asks POSIX fsync to flush the file's descriptor; any error becomes false.
 */
#include "host/file_sync.h"

#include <QFileDevice>

#include <unistd.h>

bool syncToDisk(QFileDevice& file) {
    return ::fsync(file.handle()) == 0;
}
