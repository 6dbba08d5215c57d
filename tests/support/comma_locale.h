#pragma once

// Numbers as a player in most of Europe has them: the C library's number readers and writers
// follow a locale whose decimal point is a comma once a program takes its locale from the
// environment, as every Qt program does. Made from an installed locale where there is one, else
// generated for the test; `active()` is false, with `why_not` saying why, where neither can be had.

#include <QByteArray>
#include <QString>

#include <optional>

class CommaDecimalLocale
{
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return m_active; }
    QString why_not;

private:
    QByteArray m_previous;
    std::optional<QByteArray> m_previous_locpath;
    bool m_active = false;
};
