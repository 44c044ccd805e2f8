#pragma once

// An HTTP status that reports success: 200 to 299.
inline bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}
