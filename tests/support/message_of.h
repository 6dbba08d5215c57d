#pragma once

#include <QString>

#include <exception>
#include <functional>

// The text of what `fn` throws, or an empty text when it returns.
inline QString message_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
