/*
 * Turns the stylesheet's font stacks and colour texts into the QFont and QColor values that
 * painting code needs.
 */
#include "quillmoor/ui/kit/painted_style.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmoor::ui {

QFont stack_font(const char* stack, double size, QFont::Weight weight)
{
    QString first = QString::fromLatin1(stack).section(QLatin1Char(','), 0, 0).trimmed();
    first.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    QFont font(first);
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

QColor css_colour(const QString& text)
{
    // mid(5, size - 6) drops "rgba(" and the closing bracket. The alpha fraction is scaled to
    // 0..255, so "rgba(66, 28, 25, 0.18)" gets alpha 46.
    if (text.startsWith(QLatin1String("rgba("))) {
        const QStringList parts = text.mid(5, text.size() - 6).split(QLatin1Char(','));
        if (parts.size() == 4)
            return QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt(),
                          int(std::lround(std::clamp(parts[3].trimmed().toDouble(), 0.0, 1.0) * 255)));
    }
    return QColor(text);
}

} // namespace quillmoor::ui
