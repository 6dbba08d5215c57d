/*
 * Decides whether a resref can stand as a file name by its length, then by a list of allowed
 * characters, then by the names Windows reserves.
 */
#include "quillmoor/save/safe_resref.h"

namespace quillmoor
{

namespace
{

bool is_device_name(const QString& name)
{
    static const char* const DEVICES[] = {"con", "prn", "aux", "nul"};
    for (const char* device : DEVICES)
        if (name == QLatin1String(device)) return true;
    // com0..com9 and lpt0..lpt9; the superscript digits Windows also takes fail the character check.
    return name.size() == 4 &&
           (name.startsWith(QLatin1String("com")) || name.startsWith(QLatin1String("lpt"))) &&
           name[3] >= u'0' && name[3] <= u'9';
}

} // namespace

bool is_safe_resref(const QString& name)
{
    if (name.isEmpty() || name.size() > 16) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_')) return false;
    }
    // Comes last because is_device_name compares in lower case only; the loop above has already
    // refused "CON".
    return !is_device_name(name);
}

} // namespace quillmoor
