#include "quillmoor/ui/kit/text_order.h"

namespace quillmoor::ui {

namespace {

// Compares the digit runs starting at i and j by value (leading zeros aside); advances both.
int compare_numbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j)
{
    while (i < a.size() && a[i] == u'0' && i + 1 < a.size() && a[i + 1].isDigit()) ++i;
    while (j < b.size() && b[j] == u'0' && j + 1 < b.size() && b[j + 1].isDigit()) ++j;
    qsizetype ie = i;
    qsizetype je = j;
    while (ie < a.size() && a[ie].isDigit()) ++ie;
    while (je < b.size() && b[je].isDigit()) ++je;
    int result = 0;
    if (ie - i != je - j)
        result = ie - i < je - j ? -1 : 1;
    else
        for (qsizetype k = 0; k < ie - i && result == 0; ++k)
            if (a[i + k] != b[j + k]) result = a[i + k] < b[j + k] ? -1 : 1;
    i = ie;
    j = je;
    return result;
}

} // namespace

bool natural_less(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            if (const int c = compare_numbers(a, i, b, j)) return c < 0;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    // Equal but for case or leading zeros: a fixed order all the same.
    return a.compare(b, Qt::CaseInsensitive) < 0 || (a.compare(b, Qt::CaseInsensitive) == 0 && a < b);
}

} // namespace quillmoor::ui
