#pragma once

#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace brinmarch {

// Name of the package logger; every module's logger is a child of it.
inline constexpr const char* LOG_NAME = "brinmarch";

// The package logger for no name or "brinmarch", else its child: the name itself when it starts
// with "brinmarch." (modules pass their full module name, e.g. "brinmarch.formats.erf_reader"),
// otherwise "brinmarch.<name>". Warnings and above are on; lower levels are off unless a host
// enables them through QLoggingCategory rules. The returned category lives forever.
const QLoggingCategory& get_logger(const std::optional<QString>& name = std::nullopt);

} // namespace brinmarch
