#pragma once

#include <QString>
#include <expected>

// The answer of a host operation: a value, or a failure that is a bare text.
template <typename T = void> using HostResult = std::expected<T, QString>;
