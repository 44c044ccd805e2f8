#pragma once

class QFileDevice;

// Asks the system to put what was written to the open file on the disk before returning, so that
// a file renamed into place after a power loss is whole rather than empty.
bool syncToDisk(QFileDevice& file);
