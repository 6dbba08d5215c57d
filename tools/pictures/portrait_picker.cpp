// Pictures of the portrait picker, in both themes.
#include "pictures.h"

#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/dialogs/portrait_picker_fixtures.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/art_fixtures.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quillmoor::ui;
using namespace portrait_picker_fixtures;

namespace
{

// Draws the picker in a series of states for each theme. One dialog is carried through most of
// them, so the order matters: each step starts from the selection, scroll position and filter the
// last one left.
TEST(PortraitPicker, Pictures)
{
    const QString out = pictures::folder();
    // A face-like gradient per portrait, so the grid reads as pictures.
    auto face = [](int seed) {
        // Pixels are appended row by row as four bytes each, red, green, blue and alpha, so the
        // array ends at 64 x 128 x 4 = 32768 bytes.
        QByteArray rgba;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 64; ++x) {
                const int dx = x - 32, dy = y - 42;
                // The head is an ellipse centred on (32, 42). On its middle row 3 * dx * dx stays
                // under 900 up to dx = 17, and on its middle column 2 * dy * dy does up to dy =
                // 21.
                const bool head = dx * dx * 3 + dy * dy * 2 < 900;
                // The remainders keep every channel within a byte while changing with the seed.
                // Seed 1 gives base 37, so red is 200 - 12 = 188 in the head and 77 around it.
                const int base = (seed * 37) % 160;
                rgba.append(char(head ? 200 - base / 3 : 40 + base));
                rgba.append(char(head ? 150 - base / 4 : 30 + (seed * 53) % 120));
                rgba.append(char(head ? 120 - base / 5 : 50 + (seed * 71) % 140));
                rgba.append(char(255));
            }
        return art_fixtures::rgba_tga(64, 128, rgba);
    };
    // The theme in use is remembered and restored at the end, rather than assuming which one it
    // was.
    const QString previous = active_theme();
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        // These two entries get no picture, so the grid also shows how a missing portrait looks.
        const std::set<QString> bad{QStringLiteral("hu_f_004_"), QStringLiteral("hu_f_011_")};
        std::map<QString, QByteArray> faces;
        int n = 0;
        for (const Entry& e : standard_entries())
            faces[e.resref] = face(++n);
        // The callback captures bad and faces by reference, so both are declared before the
        // dialogs that use it and outlive them.
        PortraitPictures pictures = [&](const QString& r) -> std::optional<QByteArray> {
            if (bad.count(r)) return std::nullopt;
            return faces[r];
        };
        PortraitPickerDialog d(standard_entries(), pictures, "po_hu_f_002_", true);
        style_dialog(&d);
        d.show();
        settle(d);
        d.grab().save(QDir(out).filePath(QStringLiteral("portrait-picker-%1.png").arg(theme)));
        d.choose("hu_f_005_");
        ui_test::pump();
        d.grab().save(QDir(out).filePath(QStringLiteral("portrait-picker-chosen-%1.png").arg(theme)));
        // Scrolling to the maximum brings the foot of the current page into the picture.
        d.scroll_area()->verticalScrollBar()->setValue(d.scroll_area()->verticalScrollBar()->maximum());
        ui_test::pump();
        d.grab().save(QDir(out).filePath(QStringLiteral("portrait-picker-paging-%1.png").arg(theme)));
        d.filter_field()->setText("qqq");
        ui_test::pump();
        d.grab().save(QDir(out).filePath(QStringLiteral("portrait-picker-empty-%1.png").arg(theme)));
        // The filter is cleared so that the last picture, taken from this same dialog, has entries
        // to show.
        d.filter_field()->setText({});
        {
            // A second dialog has its filter set before it is first shown, unlike the one above,
            // which had already drawn its entries when the filter changed.
            PortraitPickerDialog nothing(standard_entries(), pictures, {}, true);
            style_dialog(&nothing);
            nothing.filter_field()->setText("qqq");
            nothing.show();
            ui_test::pump();
            nothing.grab().save(
                QDir(out).filePath(QStringLiteral("portrait-picker-nomatch-%1.png").arg(theme)));
        }
        page_button(d, "show_all")->click();
        // The maximum is read after the click, since showing all entries makes the list longer
        // than the page scrolled earlier.
        d.scroll_area()->verticalScrollBar()->setValue(d.scroll_area()->verticalScrollBar()->maximum());
        settle(d);
        d.grab().save(QDir(out).filePath(QStringLiteral("portrait-picker-all-bottom-%1.png").arg(theme)));
    }
    set_theme(previous);
}

} // namespace
