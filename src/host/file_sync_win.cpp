/*
 * Asks the C runtime's _commit to flush the file's descriptor; any error becomes false.
 */
#include "host/file_sync.h"

#include <QFileDevice>

#include <io.h>

bool syncToDisk(QFileDevice& file) {
    return ::_commit(file.handle()) == 0;
}
