#pragma once

// The portrait picker's stand-in lists and waits, for its tests and its pictures.
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace portrait_picker_fixtures
{

using Entry = quillmoor::ui::PortraitPickerDialog::Entry;
using quillmoor::ui::PortraitPickerDialog;

// 275 female portraits, 20 male ones and 5 creatures, in that order, as a base game lists them.
inline std::vector<Entry> standard_entries()
{
    std::vector<Entry> out;
    for (int i = 0; i < 275; ++i)
        out.push_back({QStringLiteral("hu_f_%1_").arg(i, 3, 10, QLatin1Char('0')), brinmarch::SEX_FEMALE, 6});
    for (int i = 0; i < 20; ++i)
        out.push_back({QStringLiteral("hu_m_%1_").arg(i, 3, 10, QLatin1Char('0')), brinmarch::SEX_MALE, 6});
    for (int i = 0; i < 5; ++i)
        out.push_back({QStringLiteral("cr_beast%1_").arg(i), std::nullopt, std::nullopt});
    return out;
}

inline void settle(PortraitPickerDialog& d)
{
    ASSERT_TRUE(ui_test::pump_until([&] { return !d.filling(); }, 10000));
}

inline QPushButton* page_button(PortraitPickerDialog& d, const char* name)
{
    return d.scroll_area()->widget() ? d.scroll_area()->widget()->findChild<QPushButton*>(QLatin1String(name))
                                     : nullptr;
}

} // namespace portrait_picker_fixtures
